// The app's bindings load the library by name and turn its screen into records.
#include "emulator/vt_terminal.h"
#include "emulator/ghostty_terminal_controller.h"
#include "test_loop.h"

#include <gtest/gtest.h>

namespace {

// Follows bytes from the native library up to the objects the interface paints from. The first
// tests check that odd native values, failed results and bad sizes become exceptions; the next
// ones feed escape sequences, refresh a render state and compare the snapshot and the model built
// from it. The controller tests go through attaching, answering and disposing, and the last two
// resolve colours without a terminal. feed() is the shared way in: it hands over bytes with their
// length and throws if the library reports a failure, so a test does not go on with a half-read
// sequence.
void feed(VtTerminal &terminal, const QByteArray &bytes)
{
    ghosttyCheckResult(GhosttyBindings::tarvex_vt_feed(terminal.handle(),
                                                       reinterpret_cast<const uint8_t *>(bytes.constData()),
                                                       size_t(bytes.size())),
                       "tarvex_vt_feed");
}

// Gives an opaque colour, so comparing with it also checks that the alpha is 255.
QColor rgb(int r, int g, int b) { return QColor::fromRgb(r, g, b); }

} // namespace

TEST(VtBindings, UnknownNativeValuesAreArgumentErrors)
{
    // The error is caught by hand because its message is checked too. FAIL() returns from the
    // test, so a conversion that lets -5 through is reported here.
    try {
        ghosttyFromValue<GhosttyResult>(-5);
        FAIL() << "no error";
    } catch (const GhosttyVt::ArgumentError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unknown value for GhosttyResult: -5"));
    }
    // The accepted range belongs to the enum: 4 is refused as a cell width, while 5 on the next
    // line is a valid underline style.
    EXPECT_THROW(ghosttyFromValue<GhosttyCellWide>(4), GhosttyVt::ArgumentError);
    EXPECT_EQ(ghosttyFromValue<GhosttySgrUnderline>(5), GHOSTTY_SGR_UNDERLINE_DASHED);

    // The operation name goes in as a plain string and must come back unchanged, while the result
    // code is spelled out by its enumerator and not as a number.
    try {
        ghosttyCheckResult(GHOSTTY_OUT_OF_SPACE, "row_get");
        FAIL() << "no error";
    } catch (const GhosttyVtError &e) {
        EXPECT_EQ(e.operation(), QStringLiteral("row_get"));
        EXPECT_EQ(e.toString(), QStringLiteral("GhosttyVtError(operation: row_get, result: GhosttyResult.GHOSTTY_OUT_OF_SPACE)"));
    }
    EXPECT_EQ(VtRgbColor({1, 2, 3}).toString(), QStringLiteral("VtRgbColor(r: 1, g: 2, b: 3)"));
}

TEST(VtBindings, SizesAreCheckedBeforeAnyNativeCall)
{
    // The sizes are 64-bit here so that 65536 arrives as it is; cut to 16 bits it would turn into
    // 0. The name is the argument that the error has to mention, so a check made on the wrong
    // argument fails as well.
    const struct {
        int64_t cols, rows, scrollback;
        const char *name;
    } cases[] = {{0, 24, 0, "cols"}, {65536, 24, 0, "cols"}, {80, 0, 0, "rows"}, {80, 65536, 0, "rows"},
                 {80, 24, -1, "maxScrollback"}};
    for (const auto &c : cases) {
        // ADD_FAILURE() notes the miss and goes on, so one accepted size does not hide the cases
        // after it.
        try {
            GhosttyVt::newTerminal(c.cols, c.rows, c.scrollback);
            ADD_FAILURE() << c.name;
        } catch (const GhosttyVt::RangeError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.name))) << qPrintable(e.message());
        }
    }
    // Both ends that must still work: 65535 is the largest column count, one row the smallest
    // height, and a scrollback of 0 is allowed.
    EXPECT_NO_THROW(GhosttyVt::newTerminal(65535, 1, 0));
}

TEST(VtBindings, KnownSequenceRendersIntoTheExpectedSnapshot)
{
    auto terminal = GhosttyVt::newTerminal(12, 3, 100);
    auto state = terminal->createRenderState();
    // Bold red A, a wide character, an RGB-coloured Z, a blue-backed blank, then an
    // erased line filled with green.
    feed(*terminal, "\x1b[1;31mA\x1b[0m\xe4\xb8\xad\x1b[38;2;10;20;30mZ\x1b[44m \x1b[0m\r\n\x1b[42m\x1b[K\x1b[0m\x1b[1;6H");
    // The refresh has to come after the feed, since the state was created while the screen was
    // still blank.
    state->update();
    const VtRenderSnapshot snap = state->snapshot();
    // These are ASSERTs because the code below indexes into the rows and cells; with a wrong size
    // it would read out of range.
    ASSERT_EQ(snap.cols, 12);
    ASSERT_EQ(snap.rows, 3);
    ASSERT_EQ(snap.colors.palette.size(), 256u);
    ASSERT_EQ(snap.rowSnapshots.size(), 3u);
    ASSERT_EQ(snap.rowSnapshots[0].cells.size(), 12u);

    const GhosttyTerminalRenderSnapshot model = toRenderSnapshot(snap);
    // From here index and column differ. The wide character covers columns 1 and 2 but is one
    // entry, so Z in column 3 is row[2] and the blue blank in column 4 is row[3]; twelve columns
    // give eleven entries.
    const auto &row = model.renderRows[0].cells;
    ASSERT_EQ(row.size(), 11u); // the wide character's tail is not a cell of its own
    EXPECT_EQ(row[0].text, QStringLiteral("A"));
    EXPECT_TRUE(row[0].style.bold);
    // SGR 31 selects palette entry 1, and bold does not move it to the bright entry 9, as the next
    // line confirms.
    EXPECT_EQ(row[0].style.foreground, rgb(0xcd, 0, 0));
    EXPECT_EQ(row[0].style.foregroundTerminalColor, (GhosttyTerminalColor{std::nullopt, 1}));
    EXPECT_EQ(row[1].text, QString::fromUtf8("\xe4\xb8\xad"));
    EXPECT_EQ(row[1].width, 2);
    EXPECT_EQ(row[2].text, QStringLiteral("Z"));
    EXPECT_EQ(row[2].style.foreground, rgb(10, 20, 30));
    // The colour as the program gave it is kept beside the resolved one, either as an RGB value or
    // as a palette index, with the other left empty. Here 10, 20, 30 is 0x0A141E.
    EXPECT_EQ(row[2].style.foregroundTerminalColor, (GhosttyTerminalColor{0x0A141E, std::nullopt}));
    EXPECT_TRUE(row[3].style.hasBackground);
    EXPECT_EQ(row[3].style.background, rgb(0, 0, 0xee));
    // Nothing was written to this cell: it has no text, a fully transparent background, and the
    // model's own foreground.
    EXPECT_EQ(row[4].text, QString());
    EXPECT_EQ(row[4].style.background.alpha(), 0);
    EXPECT_EQ(row[4].style.foreground, model.foreground);

    // The second line was erased with a green pen and holds no text, so its colour is looked up in
    // the cell's metadata. There is no wide character in this row, so index 5 is column 5.
    const auto &erased = model.renderRows[1].cells;
    ASSERT_TRUE(erased[5].metadata.backgroundColor.has_value());
    EXPECT_EQ(*erased[5].metadata.backgroundColor, rgb(0, 0xcd, 0));

    EXPECT_TRUE(model.cursor.visible);
    EXPECT_TRUE(model.cursor.hasViewportPosition);
    // Cursor positions in escape sequences count from one, so the final move to 1;6 is row 0,
    // column 5 here.
    EXPECT_EQ(model.cursor.row, 0);
    EXPECT_EQ(model.cursor.col, 5);
    EXPECT_EQ(model.cursor.visualStyle, GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK);

    // Closing twice must do no harm, and the state goes before the terminal it was created from.
    // After that, calls on either throw StateError instead of reaching the library.
    state->close();
    state->close();
    terminal->close();
    terminal->close();
    EXPECT_THROW(terminal->onBell({}), StateError);
    EXPECT_THROW(state->update(), StateError);
}

TEST(VtBindings, HooksSeeTitleAnswersAndEnquiry)
{
    auto terminal = GhosttyVt::newTerminal(80, 24, 0);
    QByteArray sent;
    QString title;
    // The callback is handed to the terminal itself, so it reaches back through a plain pointer
    // that owns nothing.
    VtTerminal *raw = terminal.get();
    terminal->onWritePty([&](const QByteArray &bytes) { sent += bytes; });
    terminal->onTitleChanged([&] { title = raw->terminalString(); });
    terminal->onEnquiry([] { return QByteArray("tarvex"); });
    // Three things in one feed: a title ended by BEL, the enquiry byte 0x05, and a device
    // attributes request. The enquiry text and the attributes reply leave through the same write
    // hook, in the order they were asked for.
    feed(*terminal, "\x1b]0;h\xc3\xa9llo\x07\x05\x1b[c");
    EXPECT_EQ(title, QString::fromUtf8("h\xc3\xa9llo"));
    EXPECT_EQ(sent, QByteArray("tarvex\x1b[?62c"));
    // An empty answer sends nothing.
    terminal->onEnquiry([] { return QByteArray(); });
    // The earlier answers are still in the buffer and would make the check below fail.
    sent.clear();
    feed(*terminal, "\x05");
    EXPECT_TRUE(sent.isEmpty());
}

TEST(VtController, AttachingCreatesTheTerminalAndOneSnapshot)
{
    GhosttyTerminalController controller(80, 24, 5000);
    int notified = 0;
    QObject::connect(&controller, &GhosttyTerminalController::changed, [&] { ++notified; });
    EXPECT_FALSE(controller.hasTerminal());
    // Before attaching there is no screen to read, so the controller stands in with one empty line
    // and a default title.
    EXPECT_EQ(controller.lines(), QStringList{QString()});
    EXPECT_EQ(controller.title(), QStringLiteral("Terminal"));

    QByteArrayList written;
    // The first callback takes the four numbers of a resize and ignores them; the second stands
    // for the program's input and reports that it took the bytes.
    controller.attachExternalTransport([](int, int, int, int) {},
                                       [&](const QByteArray &bytes) {
                                           written << bytes;
                                           return true;
                                       });
    EXPECT_EQ(controller.lines().size(), 24);
    EXPECT_TRUE(controller.lines().first().isEmpty());
    // Addresses are compared, not contents: the plain snapshot must be the shared empty object,
    // which shows that attaching built no text copy of the screen.
    EXPECT_EQ(&controller.plainSnapshot(), &GhosttyTerminalSnapshot::empty());
    ASSERT_TRUE(controller.renderSnapshot().has_value());
    EXPECT_EQ(controller.renderSnapshot()->cols, 80);
    EXPECT_EQ(controller.renderSnapshot()->rows, 24);
    EXPECT_TRUE(controller.externalTransport());
    // Creating the terminal and its first snapshot must count as one change, not one for each
    // step.
    EXPECT_EQ(controller.revision(), 1);
    EXPECT_EQ(notified, 1);

    // What the terminal answers reaches the writer; the title follows the terminal.
    feed(controller.ensureTerminal(), "\x1b]2;shell\x07\x1b[>c");
    // The title sequence draws no answer, so the list holds the reply to the attributes request
    // alone, in one piece.
    EXPECT_EQ(written, QByteArrayList{QByteArray("\x1b[>1;0;0c")});
    EXPECT_EQ(controller.title(), QStringLiteral("shell"));

    // Events still queued after disposing are run while the controller and the captured locals
    // exist.
    controller.dispose();
    EXPECT_TRUE(controller.disposed());
    processEvents();
}

TEST(VtController, DisposingAnUnattachedControllerFreesNothing)
{
    // No terminal was made, so disposing, even twice, has nothing to release and must not create
    // one on the way.
    GhosttyTerminalController controller(80, 24, 100);
    controller.dispose();
    controller.dispose();
    processEvents();
    EXPECT_FALSE(controller.hasTerminal());
}

TEST(VtRenderModel, StylesResolveAgainstTheRenderColours)
{
    VtRenderColors colors;
    colors.background = {1, 1, 1};
    colors.foreground = {200, 200, 200};
    // Entry i has i as its red part, so the red of a resolved colour tells which index was read.
    for (int i = 0; i < 256; ++i)
        colors.palette.push_back({i, 0, 0});
    const VtStyleColor red{std::nullopt, GHOSTTY_STYLE_COLOR_PALETTE, 9};
    const VtStyleColor blue{VtRgbColor{0, 0, 255}, GHOSTTY_STYLE_COLOR_RGB, std::nullopt};

    VtStyle faint;
    faint.faint = true;
    auto s = GhosttyTerminalResolvedStyle::fromNativeStyleWithRenderColors(colors, faint);
    // rgb() leaves the alpha out, so the colour is compared here and the fading on the next line.
    // The tolerance is there because QColor stores alpha as an integer.
    EXPECT_EQ(s.foreground.rgb(), QColor(200, 200, 200).rgb());
    EXPECT_NEAR(s.foreground.alphaF(), 0.72, 0.01);
    faint.foreground = red;
    s = GhosttyTerminalResolvedStyle::fromNativeStyleWithRenderColors(colors, faint);
    EXPECT_EQ(s.foreground.red(), 9);
    EXPECT_NEAR(s.foreground.alphaF(), 0.72, 0.01);
    EXPECT_EQ(s.foregroundTerminalColor, (GhosttyTerminalColor{std::nullopt, 9}));

    VtStyle inverse;
    inverse.inverse = true;
    // With no colours set, inverse swaps the defaults; with both set, further down, it swaps the
    // resolved red and blue.
    s = GhosttyTerminalResolvedStyle::fromNativeStyleWithRenderColors(colors, inverse);
    EXPECT_EQ(s.foreground, QColor(1, 1, 1));
    EXPECT_EQ(s.background, QColor(200, 200, 200));
    inverse.background = blue;
    inverse.foreground = red;
    s = GhosttyTerminalResolvedStyle::fromNativeStyleWithRenderColors(colors, inverse);
    EXPECT_EQ(s.foreground, QColor(0, 0, 255));
    EXPECT_EQ(s.background, QColor(9, 0, 0));

    VtStyle invisible;
    // Hidden text is painted in its background colour, whether that is the default or one the
    // style sets.
    invisible.invisible = true;
    s = GhosttyTerminalResolvedStyle::fromNativeStyleWithRenderColors(colors, invisible);
    EXPECT_EQ(s.foreground, QColor(1, 1, 1));
    invisible.background = blue;
    s = GhosttyTerminalResolvedStyle::fromNativeStyleWithRenderColors(colors, invisible);
    EXPECT_EQ(s.foreground, s.background);

    // Index 0 is a real colour and must not be mistaken for an unset one.
    VtStyle paletteZero;
    paletteZero.foreground = {std::nullopt, GHOSTTY_STYLE_COLOR_PALETTE, 0};
    s = GhosttyTerminalResolvedStyle::fromNativeStyleWithRenderColors(colors, paletteZero);
    EXPECT_EQ(s.foregroundTerminalColor, (GhosttyTerminalColor{std::nullopt, 0}));

    EXPECT_THROW(colors.paletteAt(256), GhosttyVt::RangeError);
    EXPECT_EQ(colors.paletteAt(255), (VtRgbColor{255, 0, 0}));
    const VtRgbColor fallback{7, 7, 7};
    EXPECT_EQ(colors.resolve(VtStyleColor::none(), fallback), fallback);
}

TEST(VtRenderModel, PaletteResolvesTheXtermCubeAndGreys)
{
    const auto &palette = GhosttyTerminalPalette::defaultPalette();
    const QColor fallback(1, 2, 3);
    // Index 16 opens the colour cube at black and 231 ends it at white. The greys start at 8 in
    // steps of 10, so 255 is 8 + 23 * 10 = 238. Indexes just outside 0 to 255 give the fallback.
    const struct {
        int index;
        QColor expected;
    } cases[] = {{1, QColor::fromRgba(0xFFF7768E)}, {16, QColor(0, 0, 0)},   {231, QColor(255, 255, 255)},
                 {232, QColor(8, 8, 8)},            {255, QColor(238, 238, 238)}, {256, fallback},
                 {-1, fallback}};
    for (const auto &c : cases)
        EXPECT_EQ(palette.resolve(GhosttyTerminalColor{std::nullopt, c.index}, fallback), c.expected) << c.index;
    EXPECT_EQ(palette.resolve(std::nullopt, fallback), fallback);
    EXPECT_EQ(palette.resolve(GhosttyTerminalColor{0x102030, std::nullopt}, fallback), QColor(0x10, 0x20, 0x30));
    // Equal colours must hash alike, or they could not be found again as keys.
    EXPECT_EQ(qHash(GhosttyTerminalColor{std::nullopt, 3}), qHash(GhosttyTerminalColor{std::nullopt, 3}));
}
