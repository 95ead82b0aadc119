// Controls, escape, control and string sequences: what each one does to the terminal.
#include "vt_terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

using tarvex::vt::Params;
using tarvex::vt::rgbColor;

namespace {

// The extra bits of a cell hold both the underline colour slot, under this mask, and the semantic
// content, at the shift below. Code that changes one has to carry the other over, as resetPen,
// semanticPrompt and SGR 58 and 59 do.
constexpr uint16_t kExtraUnderlineMask = TARVEX_VT_EXTRA_UNDERLINE_MASK;
constexpr uint16_t kExtraSemanticShift = TARVEX_VT_EXTRA_SEMANTIC_SHIFT;
constexpr uint16_t kHyperlinkFlag = TARVEX_VT_FLAG_HYPERLINK;

std::string number(long v) { return std::to_string(v); }

// 38/48/58 colour forms: "5;n", "2;r;g;b", "5:n", "2:r:g:b", "2::r:g:b" / "2:cs:r:g:b".
// Answers the number of parameters used after the selector; colour 0 when none was valid.
int extendedColor(const Params &p, int i, uint32_t &color)
{
    // Set before anything is read, so a form that is cut short or unknown answers 0, which callers
    // store as the default colour.
    color = 0;
    // The colon form. For "38:2::1:2:3" at i = 0 there are five sub-parameters, so red is read at
    // 3, past the empty colour space; for "38:2:1:2:3" there are four and red is at 2.
    if (p.isSub(i + 1)) {
        int subs = 0;
        while (p.isSub(i + 1 + subs))
            ++subs;
        const int kind = p.get(i + 1, 0);
        if (kind == 5 && subs >= 2)
            color = TARVEX_VT_COLOR_PALETTE | uint32_t(std::clamp(p.get(i + 2, 0), 0, 255));
        else if (kind == 2 && subs >= 4) {
            const int at = subs >= 5 ? i + 3 : i + 2; // a colour-space id comes first when present
            color = rgbColor(p.get(at, 0), p.get(at + 1, 0), p.get(at + 2, 0));
        }
        // The whole colon group counts as used even when its kind is unknown, so none of its
        // numbers is taken for a code of its own.
        return subs;
    }
    // The semicolon form has no marks to show where it ends, so the kind alone decides how many
    // parameters go with it: "38;5;196" uses 2 and "38;2;r;g;b" uses 4. A sequence cut short still
    // answers the full number, which takes the caller's loop past p.count and ends it.
    const int kind = p.get(i + 1, -1);
    if (kind == 5) {
        if (i + 2 < p.count)
            color = TARVEX_VT_COLOR_PALETTE | uint32_t(std::clamp(p.get(i + 2, 0), 0, 255));
        return 2;
    }
    if (kind == 2) {
        if (i + 4 < p.count)
            color = rgbColor(p.get(i + 2, 0), p.get(i + 3, 0), p.get(i + 4, 0));
        return 4;
    }
    return 1;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// X11 colour specs: rgb:h/h/h (1 to 4 digits each) and #rgb forms.
bool parseColor(std::string_view s, GhosttyColorRgb &out)
{
    // Reads 1 to 4 hex digits and scales them to 8 bits by the largest value that many digits can
    // hold; an empty or longer group fails, as does a character that is no hex digit.
    auto scaled = [](std::string_view digits, uint8_t &v) {
        if (digits.empty() || digits.size() > 4)
            return false;
        uint32_t n = 0;
        for (char c : digits) {
            const int h = hexValue(c);
            if (h < 0)
                return false;
            n = n * 16 + uint32_t(h);
        }
        const uint32_t max = (1u << (4 * digits.size())) - 1;
        // Adding half of max rounds to nearest: "8" gives (8 * 255 + 7) / 15 = 136 and "8000"
        // gives 128. With four digits the product stays under 2^24, well within 32 bits.
        v = uint8_t((n * 255 + max / 2) / max);
        return true;
    };
    if (s.substr(0, 4) == "rgb:") {
        s.remove_prefix(4);
        // With no first slash b becomes npos as well, so one test covers both missing slashes. A
        // third slash ends up among the blue digits, where scaled refuses it.
        const size_t a = s.find('/'), b = a == std::string_view::npos ? a : s.find('/', a + 1);
        if (b == std::string_view::npos)
            return false;
        // The channels are written from left to right, so a bad green or blue leaves the earlier
        // ones already changed in out. Callers therefore parse into a local colour and copy it
        // only when the answer is true.
        return scaled(s.substr(0, a), out.r) && scaled(s.substr(a + 1, b - a - 1), out.g)
               && scaled(s.substr(b + 1), out.b);
    }
    // Accepts 3, 6, 9 or 12 characters after the '#', that is 1 to 4 digits a channel. Each is
    // scaled as in the rgb: form, so "#f00" is full red.
    if (!s.empty() && s[0] == '#' && (s.size() - 1) % 3 == 0 && s.size() > 1 && s.size() <= 13) {
        const size_t n = (s.size() - 1) / 3;
        return scaled(s.substr(1, n), out.r) && scaled(s.substr(1 + n, n), out.g)
               && scaled(s.substr(1 + 2 * n, n), out.b);
    }
    return false;
}

// Answers with 16 bits a channel by writing each byte twice: 0x1b becomes 1b1b, which is the byte
// times 257, so 0 and 255 map to the ends of the wider range.
std::string colorReply(const GhosttyColorRgb &c)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "rgb:%02x%02x/%02x%02x/%02x%02x", c.r, c.r, c.g, c.g, c.b, c.b);
    return buf;
}

} // namespace

void GhosttyTerminalImpl::executeControl(uint8_t control)
{
    // Adds to the count pieceFull tests, so a flood of controls still lets the parser stop and
    // hand over the lock.
    pieceWork += kSequenceWork;
    // Ends joining: a combining mark after a control must not attach to the cell printed before
    // it, since the cursor may have moved away.
    last.valid = false;
    switch (control) {
    case 0x05:
        if (onEnquiry) {
            const GhosttyString s = onEnquiry(this, nullptr);
            // A null or empty answer sends nothing to the program.
            if (s.ptr && s.len)
                writeToPty(reinterpret_cast<const char *>(s.ptr), s.len);
        }
        break;
    case 0x07:
        if (onBell)
            onBell(this, nullptr);
        break;
    case 0x08: backspace(); break;
    case 0x09: tab(1); break;
    // execute passes a line feed here only when newline mode is on, but VT and FF come here in
    // either state, so the mode still has to be tested.
    case 0x0A:
    case 0x0B:
    case 0x0C:
        lineFeed();
        if (modes.newline)
            carriageReturn();
        break;
    case 0x0D: carriageReturn(); break;
    // SO and SI only choose which of the four sets prints; what G1 or G0 holds was put there by
    // designate.
    case 0x0E: gl = 1; break;
    case 0x0F: gl = 0; break;
    default: break;
    }
}

void GhosttyTerminalImpl::designate(uint8_t inter, uint8_t final)
{
    // esc calls this for the four intermediates '(' ')' '*' '+' only, so whatever is left at the
    // end is '+', G3.
    const int g = inter == '(' ? 0 : inter == ')' ? 1 : inter == '*' ? 2 : 3;
    // A set other than DEC special graphics or UK falls back to ASCII instead of leaving the old
    // set in place, so text after an unknown designation does not go on printing as line drawing.
    charsets[g] = final == '0' ? CharsetDecSpecial : final == 'A' ? CharsetUk : CharsetAscii;
}

void GhosttyTerminalImpl::esc(const uint8_t *inter, int interCount, uint8_t final)
{
    pieceWork += kSequenceWork;
    last.valid = false;
    // Every sequence with one intermediate ends in this block, known or not. Otherwise "ESC # 7"
    // would fall through to the switch and save the cursor as "ESC 7" does.
    if (interCount == 1) {
        const uint8_t i = inter[0];
        if (i == '(' || i == ')' || i == '*' || i == '+')
            designate(i, final);
        else if (i == '#' && final == '8')
            screenAlignment();
        return;
    }
    if (interCount != 0)
        return;
    switch (final) {
    case '7': saveCursor(); break;
    case '8': restoreCursor(); break;
    case 'D': lineFeed(); break;
    case 'E':
        lineFeed();
        carriageReturn();
        break;
    // The index is not checked here or in steppedCsi: tabStops has to hold an entry for every
    // column the cursor can stand in, so a change of width must keep the two in step.
    case 'H': tabStops[size_t(cursor.x)] = true; break;
    case 'M': reverseIndex(); break;
    case 'N': singleShift = 2; break;
    case 'O': singleShift = 3; break;
    case 'n': gl = 2; break;
    case 'o': gl = 3; break;
    case '=': modes.keypadApp = true; break;
    case '>': modes.keypadApp = false; break;
    case 'c': hardReset(); break;
    // Answered as a primary attributes request without parameters. csi counts its own work too, so
    // this sequence adds kSequenceWork twice.
    case 'Z': {
        Params none;
        csi(none, 0, nullptr, 0, 'c');
        break;
    }
    default: break;
    }
}

// Sequences with a private marker or an intermediate: queries, modes, cursor styles.
void GhosttyTerminalImpl::markedCsi(const Params &p, uint8_t prefix, const uint8_t *inter, int interCount,
                                    uint8_t final)
{
    if (interCount == 1) {
        const uint8_t i = inter[0];
        if (i == ' ' && final == 'q' && !prefix) {
            // DECSCUSR: 0/1 blinking block, 2 block, 3/4 underline, 5/6 bar.
            const int s = p.get(0, 0);
            // Higher numbers change neither the shape nor the blinking.
            if (s <= 6) {
                cursorShape = s <= 2 ? GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK
                              : s <= 4 ? GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_UNDERLINE
                                       : GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BAR;
                // Odd numbers blink and even ones are steady, except 0, which means the default
                // and needs its own test. Thus 5 is a blinking bar and 6 a steady one. This is the
                // same flag private mode 12 sets.
                modes.cursorBlink = s == 0 || s % 2 == 1;
                // The cursor is drawn with its row, so the row is stamped although none of its
                // cells changed.
                touch(cursor.y);
            }
        } else if (i == '!' && final == 'p' && !prefix) {
            softReset();
        } else if (i == '$' && final == 'p' && (!prefix || prefix == '?')) {
            // The '?' both selects the private table and is repeated in the reply: "CSI ? 7 $ p"
            // with autowrap on answers "CSI ? 7 ; 1 $ y". An unknown mode is answered as well,
            // with state 0.
            const int mode = p.get(0, 0);
            const int state = modeState(mode, prefix == '?');
            writeToPty(std::string("\x1b[") + (prefix == '?' ? "?" : "") + number(mode) + ";" + number(state)
                       + "$y");
        } else if (i == '"' && final == 'q' && !prefix) {
            // The flag goes into the pen, so it marks characters printed from now on and leaves
            // cells already on the screen alone. SGR 0 does not clear it (resetPen).
            const int s = p.get(0, 0);
            if (s == 1)
                pen.flags |= TARVEX_VT_FLAG_PROTECTED;
            else if (s == 0 || s == 2)
                pen.flags &= uint16_t(~TARVEX_VT_FLAG_PROTECTED);
        }
        return;
    }
    if (interCount != 0)
        return;

    if (prefix == '?') {
        switch (final) {
        case 'h':
        case 'l':
            // One sequence may carry several modes; they take effect from left to right, which
            // matters for those that move the cursor or switch screens. Without parameters nothing
            // is set.
            for (int k = 0; k < p.count; ++k)
                setMode(p.get(k, 0), true, final == 'h');
            break;
        case 'J': eraseInDisplay(p.get(0, 0), true); break;
        case 'K': eraseInLine(p.get(0, 0), true); break;
        case 'n': deviceStatus(p, true); break;
        default: break;
        }
        return;
    }
    if (prefix == '>') {
        // A request with a parameter other than 0 gets no answer.
        if (final == 'c' && p.get(0, 0) == 0) {
            const auto da = deviceAttributes();
            writeToPty("\x1b[>" + number(da.secondary_terminal_type) + ";" + number(da.secondary_firmware_version)
                       + ";" + number(da.secondary_cartridge) + "c");
        } else if (final == 'q' && p.get(0, 0) == 0 && onXtversion) {
            // The name is framed as DCS > | text ST. With no callback, or an empty name, the
            // program hears nothing.
            const GhosttyString s = onXtversion(this, nullptr);
            if (s.ptr && s.len)
                writeToPty("\x1bP>|" + std::string(reinterpret_cast<const char *>(s.ptr), s.len) + "\x1b\\");
        }
        return;
    }
    if (prefix == '=') {
        if (final == 'c' && p.get(0, 0) == 0) {
            char buf[32];
            // The unit id is sent as exactly eight hex digits, padded with zeros.
            std::snprintf(buf, sizeof buf, "\x1bP!|%08X\x1b\\", deviceAttributes().tertiary_unit_id);
            writeToPty(buf);
        }
        return;
    }
}

// Plain sequences that take more than one call (kept out of csi, which then keeps no
// registers of its own: each of its cases ends it with one call).
void GhosttyTerminalImpl::steppedCsi(const Params &p, uint8_t final, int n)
{
    switch (final) {
    case 'E':
        moveBy(0, n);
        carriageReturn();
        break;
    case 'F':
        moveBy(0, -n);
        carriageReturn();
        break;
    case 'G':
    case '`': {
        const int y = cursor.y;
        // moveTo takes absolute columns, so origin mode's left margin is added by hand: with left
        // = 10, n = 5 gives column 14. It clamps to the screen only, hence the extra limit at the
        // right margin.
        moveTo((modes.originMode ? left : 0) + n - 1, y);
        if (modes.originMode)
            cursor.x = std::min(cursor.x, right);
        break;
    }
    case 'd': {
        const int x = cursor.x;
        // moveToOrigin counts columns from the left margin in origin mode, so left is taken off
        // first. The old column is then put back, so that only the row changes even if the cursor
        // stood outside the margins.
        moveToOrigin(x - (modes.originMode ? left : 0), n - 1);
        cursor.x = x;
        break;
    }
    case 'g': {
        const int mode = p.get(0, 0);
        // 0 removes the stop at the cursor's column and 3 removes them all; other values do
        // nothing.
        if (mode == 0)
            tabStops[size_t(cursor.x)] = false;
        else if (mode == 3)
            std::fill(tabStops.begin(), tabStops.end(), false);
        break;
    }
    case 'h':
    case 'l':
        for (int k = 0; k < p.count; ++k)
            setMode(p.get(k, 0), false, final == 'h');
        break;
    default: break;
    }
}

void GhosttyTerminalImpl::csi(const Params &p, uint8_t prefix, const uint8_t *inter, int interCount, uint8_t final)
{
    // Holds for colour changes too: a mark that arrives after any sequence handled here does not
    // join the character before it.
    last.valid = false;
    if (prefix || interCount) {
        pieceWork += kSequenceWork;
        markedCsi(p, prefix, inter, interCount, final);
        return;
    }
    // Tested before the work is counted, because a colour change is not meant to bring the end of
    // the piece nearer.
    if (final == 'm') {
        selectGraphicRendition(p); // most sequences set colours
        return;
    }
    pieceWork += kSequenceWork;
    // (The answers that build strings live elsewhere, so this call stays short.)
    const int n = p.count1(0);
    switch (final) {
    case '@': shiftChars(n); break;
    case 'A': moveBy(0, -n); break;
    case 'B': moveBy(0, n); break;
    case 'C': moveBy(n, 0); break;
    case 'D': moveBy(-n, 0); break;
    case 'H':
    // The sequence gives row then column, both from 1, while moveToOrigin takes x then y from 0:
    // "CSI 5;10 H" calls moveToOrigin(9, 4).
    case 'f': moveToOrigin(p.count1(1) - 1, n - 1); break;
    case 'I': tab(n); break;
    case 'J': eraseInDisplay(p.get(0, 0), false); break;
    case 'K': eraseInLine(p.get(0, 0), false); break;
    // scrollFromCursor moves text up for positive counts, so inserting lines passes a negative one
    // and deleting lines a positive one.
    case 'L': scrollFromCursor(-n); break;
    case 'M': scrollFromCursor(n); break;
    case 'P': shiftChars(-n); break;
    case 'S':
        // Only the form with at most one parameter scrolls; with more, T is xterm's request for
        // highlight mouse tracking. Lines that leave the top may go to the history, since scroll's
        // second argument defaults to true.
        if (p.count <= 1)
            scroll(n);
        break;
    case 'T':
        if (p.count <= 1)
            scroll(-n);
        break;
    case 'X': eraseChars(n); break;
    case 'Z': backTab(n); break;
    case 'a': moveBy(n, 0); break;
    case 'b': repeat(n); break;
    case 'c':
        if (p.get(0, 0) == 0)
            reportPrimaryAttributes();
        break;
    case 'e': moveBy(0, n); break;
    case 'n': deviceStatus(p, false); break;
    // Margins are handed on as sent, counted from 1, with 0 standing for a missing end; turning
    // that into screen rows is left to setMargins, and likewise for columns below.
    case 'r': setMargins(p.get(0, 1), p.get(1, 0)); break;
    case 's':
        // "CSI s" has two meanings. With mode 69 on it sets the left and right margins, even
        // without parameters, and no longer saves the cursor; ESC 7 still does.
        if (modes.leftRightMargins)
            setLeftRightMargins(p.get(0, 1), p.get(1, 0));
        else if (p.count == 0)
            saveCursor();
        break;
    case 't': windowOp(p); break;
    case 'u':
        if (p.count == 0)
            restoreCursor();
        break;
    default: steppedCsi(p, final, n); break;
    }
}

void GhosttyTerminalImpl::setMode(int mode, bool priv, bool on)
{
    // The two tables share numbers with different meanings: plain 12 is local echo, private 12 is
    // the blinking cursor. So the marker has to be tested before the number.
    if (!priv) {
        switch (mode) {
        case 4: modes.insert = on; break;
        case 12: modes.sendReceive = on; break;
        case 20: modes.newline = on; break;
        default: break;
        }
        return;
    }
    // The tracking levels replace each other and turning any of them off stops tracking
    // altogether: 1003 on followed by 1000 off leaves 0. The held button is forgotten so that a
    // press from before the change does not count as a drag.
    auto tracking = [&](uint8_t level) {
        modes.mouseTracking = on ? level : 0;
        modes.mouseX10 = false;
        mouseHeld = 0;
    };
    // Turning an encoding off matters only while it is the one in use: after 1006 on, 1005 off
    // leaves SGR reports in place.
    auto encoding = [&](MouseEncoding e) {
        if (on)
            modes.mouseEncoding = e;
        else if (modes.mouseEncoding == e)
            modes.mouseEncoding = MouseX10;
    };
    switch (mode) {
    case 1: modes.cursorKeysApp = on; break;
    case 5:
        // Reversing affects the whole screen, so it raises the layout generation instead of
        // stamping rows. Setting the value it already has must not, or repeated sequences would
        // signal changes that did not happen.
        if (modes.reverseVideo != on) {
            modes.reverseVideo = on;
            ++layoutGeneration;
        }
        break;
    case 6:
        modes.originMode = on;
        // Setting and resetting both home the cursor, and the mode is stored first so that home is
        // the corner of the margins when it is on and of the screen when it is off.
        moveToOrigin(0, 0);
        break;
    case 7: modes.autowrap = on; break;
    case 9:
        // tracking clears mouseX10, so the flag has to be set after the call.
        tracking(1);
        modes.mouseX10 = on;
        break;
    case 12:
        modes.cursorBlink = on;
        touch(cursor.y);
        break;
    case 25:
        modes.cursorVisible = on;
        touch(cursor.y);
        break;
    case 47: switchScreen(on, false); break;
    case 1047:
        // The alternate screen is cleared on the way out, while altScreen still tells that it is
        // showing; when the primary screen is already up nothing is cleared. The cells become
        // default ones, without the pen's background.
        if (!on && altScreen)
            for (auto &r : alt.unordered())
                r.reset(cols, TarvexVtCell{});
        switchScreen(on, false);
        break;
    case 1048:
        if (on)
            saveCursor();
        else
            restoreCursor();
        break;
    case 1049:
        // Both directions act only on a real change of screen. A repeated "on" would otherwise
        // overwrite the saved cursor, and an "off" on the primary screen would move the cursor.
        // Each screen has its own saved slot, so the save comes before the switch and the restore
        // after the switch back, both using the primary's.
        if (on && !altScreen) {
            saveCursor();
            switchScreen(true, true);
        } else if (!on && altScreen) {
            switchScreen(false, false);
            restoreCursor();
        }
        break;
    case 66: modes.keypadApp = on; break;
    case 69:
        modes.leftRightMargins = on;
        // Without the mode the margins must span the full width, because cursor movement and
        // scrolling read left and right without looking at the mode.
        if (!on) {
            left = 0;
            right = cols - 1;
        }
        break;
    case 1000: tracking(1); break;
    case 1002: tracking(2); break;
    case 1003: tracking(3); break;
    case 1004: modes.focusEvents = on; break;
    case 1005: encoding(MouseUtf8); break;
    case 1006: encoding(MouseSgr); break;
    case 1015: encoding(MouseUrxvt); break;
    case 1016: encoding(MouseSgrPixels); break;
    case 1007: modes.alternateScroll = on; break;
    case 1035: modes.altSpecialKeys = on; break;
    case 1036: modes.altSendsEscape = on; break;
    case 2004: modes.bracketedPaste = on; break;
    case 2026:
        // The start is taken only when the hold begins, so a program that keeps repeating the
        // sequence does not push it later.
        if (on && !modes.synchronizedOutput)
            synchronizedSince = std::chrono::steady_clock::now();
        modes.synchronizedOutput = on;
        break;
    case 2027: modes.graphemeClusters = on; break;
    default: break;
    }
}

// Answers from the state setMode writes, so a mode added to one belongs in the other too. A mode
// not listed here is reported as unknown.
int GhosttyTerminalImpl::modeState(int mode, bool priv) const
{
    auto state = [](bool on) { return on ? 1 : 2; };
    if (!priv) {
        switch (mode) {
        case 4: return state(modes.insert);
        case 12: return state(modes.sendReceive);
        case 20: return state(modes.newline);
        default: return 0;
        }
    }
    switch (mode) {
    case 1: return state(modes.cursorKeysApp);
    case 5: return state(modes.reverseVideo);
    case 6: return state(modes.originMode);
    case 7: return state(modes.autowrap);
    case 9: return state(modes.mouseX10);
    case 12: return state(modes.cursorBlink);
    case 25: return state(modes.cursorVisible);
    // The three ways to the alternate screen share one flag, so switching with 1049 also reports
    // 47 and 1047 as set.
    case 47:
    case 1047:
    case 1049: return state(altScreen);
    case 66: return state(modes.keypadApp);
    case 69: return state(modes.leftRightMargins);
    // Modes 9 and 1000 both use level 1; mouseX10 tells them apart, so that only the one in effect
    // reports as set.
    case 1000: return state(modes.mouseTracking == 1 && !modes.mouseX10);
    case 1002: return state(modes.mouseTracking == 2);
    case 1003: return state(modes.mouseTracking == 3);
    case 1004: return state(modes.focusEvents);
    case 1005: return state(modes.mouseEncoding == MouseUtf8);
    case 1006: return state(modes.mouseEncoding == MouseSgr);
    case 1015: return state(modes.mouseEncoding == MouseUrxvt);
    case 1016: return state(modes.mouseEncoding == MouseSgrPixels);
    case 1007: return state(modes.alternateScroll);
    case 1035: return state(modes.altSpecialKeys);
    case 1036: return state(modes.altSendsEscape);
    case 2004: return state(modes.bracketedPaste);
    case 2026: return state(modes.synchronizedOutput);
    case 2027: return state(modes.graphemeClusters);
    default: return 0;
    }
}

uint16_t GhosttyTerminalImpl::underlineSlot(uint32_t color)
{
    // Slot 0 is the entry the table starts with and means no colour of its own, so colour 0 needs
    // no entry.
    if (!color)
        return 0;
    const auto found = underlineSlots.find(color);
    if (found != underlineSlots.end())
        return found->second;
    // Slots run from 0 to the mask, the largest number the cell's bits can hold. Entries are never
    // changed or given back here, because cells already written refer to them by number.
    if (underlineColors.size() > kExtraUnderlineMask)
        return 0; // table full: later colours draw like the text
    const auto slot = uint16_t(underlineColors.size());
    // The new slot is the index the colour gets in the vector, so the vector and the map have to
    // grow together.
    underlineColors.push_back(color);
    underlineSlots.emplace(color, slot);
    return slot;
}

void GhosttyTerminalImpl::resetPen()
{
    const uint16_t keep = pen.flags & (TARVEX_VT_FLAG_PROTECTED | kHyperlinkFlag);
    const uint16_t semantic = pen.extra & ~kExtraUnderlineMask;
    // The pen starts again from a default cell and only the kept bits are put back, so a field
    // added to the cell is reset without a change here.
    pen = TarvexVtCell{};
    pen.flags = keep;
    pen.extra = semantic;
}

bool GhosttyTerminalImpl::plainRendition(int32_t code)
{
    auto set = [&](uint16_t bits, bool on) {
        pen.flags = on ? uint16_t(pen.flags | bits) : uint16_t(pen.flags & ~bits);
    };
    auto underline = [&](int style) {
        // The style is a number inside the flags, not a bit, so the old one is masked out first;
        // or-ing style 2 onto style 1 would give 3.
        pen.flags = uint16_t((pen.flags & ~TARVEX_VT_FLAG_UNDERLINE_MASK) | (style << TARVEX_VT_FLAG_UNDERLINE_SHIFT));
    };
    switch (code) {
    case 1: set(TARVEX_VT_FLAG_BOLD, true); break;
    case 2: set(TARVEX_VT_FLAG_FAINT, true); break;
    case 3: set(TARVEX_VT_FLAG_ITALIC, true); break;
    case 4: underline(1); break;
    case 5:
    case 6: set(TARVEX_VT_FLAG_BLINK, true); break;
    case 7: set(TARVEX_VT_FLAG_INVERSE, true); break;
    case 8: set(TARVEX_VT_FLAG_INVISIBLE, true); break;
    case 9: set(TARVEX_VT_FLAG_STRIKE, true); break;
    case 21: underline(2); break;
    // Bold and faint share one code to turn them off.
    case 22: set(TARVEX_VT_FLAG_BOLD | TARVEX_VT_FLAG_FAINT, false); break;
    case 23: set(TARVEX_VT_FLAG_ITALIC, false); break;
    case 24: underline(0); break;
    case 25: set(TARVEX_VT_FLAG_BLINK, false); break;
    case 27: set(TARVEX_VT_FLAG_INVERSE, false); break;
    case 28: set(TARVEX_VT_FLAG_INVISIBLE, false); break;
    case 29: set(TARVEX_VT_FLAG_STRIKE, false); break;
    // Colour 0 carries no palette or RGB tag and stands for the default, which differs from
    // palette entry 0.
    case 39: pen.fg = 0; break;
    case 49: pen.bg = 0; break;
    case 53: set(TARVEX_VT_FLAG_OVERLINE, true); break;
    case 55: set(TARVEX_VT_FLAG_OVERLINE, false); break;
    default:
        // The basic colours become palette entries 0 to 7 and the bright ones 8 to 15: 31 gives
        // entry 1 and 94 gives 94 - 90 + 8 = 12.
        if (code >= 30 && code <= 37)
            pen.fg = TARVEX_VT_COLOR_PALETTE | uint32_t(code - 30);
        else if (code >= 40 && code <= 47)
            pen.bg = TARVEX_VT_COLOR_PALETTE | uint32_t(code - 40);
        else if (code >= 90 && code <= 97)
            pen.fg = TARVEX_VT_COLOR_PALETTE | uint32_t(code - 90 + 8);
        else if (code >= 100 && code <= 107)
            pen.bg = TARVEX_VT_COLOR_PALETTE | uint32_t(code - 100 + 8);
        else
            return false;
        break;
    }
    return true;
}

void GhosttyTerminalImpl::selectGraphicRendition(const Params &p)
{
    if (p.count == 0) {
        resetPen();
        return;
    }
    // Limited to exactly five plain parameters, which also makes the direct reads of value[0] and
    // value[1] valid. The loop below would give the same colour through extendedColor.
    if (p.count == 5 && !p.subMask && p.value[1] == 2 && (p.value[0] == 38 || p.value[0] == 48)) {
        // A truecolour alone, as programs colour each word: the pen's colour at once.
        (p.value[0] == 38 ? pen.fg : pen.bg) = rgbColor(p.get(2, 0), p.get(3, 0), p.get(4, 0));
        return;
    }
    for (int i = 0; i < p.count; ++i) {
        if (p.isSub(i))
            continue; // sub-parameters of a code not handled below
        const int code = p.get(i, 0);
        switch (code) {
        case 0: resetPen(); break;
        case 4:
            // "4:3" sets style 3 and "4:0" removes the underline; an empty sub-parameter counts as
            // 1 and larger values stop at 5. The index stays put, as the loop skips the
            // sub-parameter by itself.
            if (p.isSub(i + 1))
                pen.flags = uint16_t((pen.flags & ~TARVEX_VT_FLAG_UNDERLINE_MASK)
                                     | (std::clamp(p.get(i + 1, 1), 0, 5) << TARVEX_VT_FLAG_UNDERLINE_SHIFT));
            else
                plainRendition(code);
            break;
        case 59: pen.extra &= uint16_t(~kExtraUnderlineMask); break;
        case 38:
        case 48:
        case 58: {
            uint32_t color = 0;
            const int used = extendedColor(p, i, color);
            if (code == 38)
                pen.fg = color;
            else if (code == 48)
                pen.bg = color;
            else
                pen.extra = uint16_t((pen.extra & ~kExtraUnderlineMask) | underlineSlot(color));
            // Steps over the colour's own numbers. In "1;38;5;196;4" the 38 is at 1 and uses 2, so
            // the loop goes on at 4 with the underline; without this the 5 would turn on blinking.
            i += used;
            break;
        }
        default: plainRendition(code); break;
        }
    }
}

void GhosttyTerminalImpl::reportPrimaryAttributes()
{
    const auto da = deviceAttributes();
    std::string out = "\x1b[?" + number(da.primary_conformance_level);
    // At most 16 features are read, whatever count the callback gives.
    for (int k = 0; k < std::min<int>(da.primary_feature_count, 16); ++k)
        out += ";" + number(da.primary_features[k]);
    writeToPty(out + "c");
}

GhosttyDeviceAttributes GhosttyTerminalImpl::deviceAttributes()
{
    GhosttyDeviceAttributes da{};
    da.primary_conformance_level = 62;
    da.secondary_terminal_type = 1;
    if (onDeviceAttributes) {
        // The callback fills a separate structure, so when it answers false the defaults stand,
        // whatever it wrote before that.
        GhosttyDeviceAttributes asked{};
        if (onDeviceAttributes(this, nullptr, &asked))
            da = asked;
    }
    return da;
}

void GhosttyTerminalImpl::deviceStatus(const Params &p, bool priv)
{
    const int what = p.get(0, 0);
    // Positions are reported from 1, and from the margins in origin mode, to match what
    // moveToOrigin takes: with top = 4 and the cursor in row 6 the answer is 6 + 1 - 4 = 3.
    const int y = cursor.y + 1 - (modes.originMode ? top : 0);
    const int x = cursor.x + 1 - (modes.originMode ? left : 0);
    if (!priv) {
        if (what == 5)
            writeToPty("\x1b[0n");
        else if (what == 6)
            writeToPty("\x1b[" + number(y) + ";" + number(x) + "R");
        return;
    }
    if (what == 6) {
        writeToPty("\x1b[?" + number(y) + ";" + number(x) + "R");
    } else if (what == 996 && onColorScheme) {
        uint32_t scheme = 0;
        // 1 stands for dark and 2 for light; when the callback cannot tell, nothing is sent.
        if (onColorScheme(this, nullptr, &scheme))
            writeToPty(scheme == GHOSTTY_COLOR_SCHEME_LIGHT ? "\x1b[?997;2n" : "\x1b[?997;1n");
    }
}

void GhosttyTerminalImpl::windowOp(const Params &p)
{
    const int op = p.get(0, 0);
    if (op == 22 || op == 23) {
        const int which = p.get(1, 0);
        if (which != 0 && which != 2)
            return; // icon titles are not kept
        if (op == 22) {
            // The stack is bounded, since the program decides how often it pushes; a push onto a
            // full stack is dropped and the older titles stay.
            if (titleStack.size() < 10)
                titleStack.push_back(title);
        } else if (!titleStack.empty()) {
            // Moving out leaves an unspecified string at the back, which the pop then removes.
            // With an empty stack the title stays and no change is announced.
            title = std::move(titleStack.back());
            titleStack.pop_back();
            if (onTitleChanged)
                onTitleChanged(this, nullptr);
        }
        return;
    }
    if ((op != 18 && op != 14 && op != 16) || !onSize)
        return;
    // Starts with the terminal's own rows and columns and no pixel sizes; the callback supplies or
    // corrects them, and without its consent nothing is reported.
    GhosttySizeReportSize size{rows, cols, 0, 0};
    if (!onSize(this, nullptr, &size))
        return;
    if (op == 18)
        writeToPty("\x1b[8;" + number(size.rows) + ";" + number(size.columns) + "t");
    else if (op == 14)
        writeToPty("\x1b[4;" + number(long(size.rows) * size.cell_height) + ";"
                   + number(long(size.columns) * size.cell_width) + "t");
    else
        writeToPty("\x1b[6;" + number(size.cell_height) + ";" + number(size.cell_width) + "t");
}

void GhosttyTerminalImpl::colorOsc(int which, const char *spec, size_t len, const char *terminator)
{
    // which: 10 foreground, 11 background, 12 cursor; one sequence may go on to set the next ones.
    std::string_view rest(spec, len);
    // For OSC 10 with "#fff;?" the first spec sets the foreground, then which becomes 11 and the
    // "?" asks for the background. Specs beyond the cursor colour are ignored.
    while (which <= 12) {
        const size_t semi = rest.find(';');
        const std::string_view one = rest.substr(0, semi);
        GhosttyColorRgb *target = which == 10 ? &colors.foreground : which == 11 ? &colors.background : &colors.cursor;
        if (one == "?") {
            writeToPty("\x1b]" + number(which) + ";" + colorReply(*target) + terminator);
        } else {
            GhosttyColorRgb c{};
            // A spec that does not parse leaves its colour as it was, and the walk still moves on
            // to the next one.
            if (parseColor(one, c)) {
                *target = c;
                if (which == 12)
                    colors.cursor_has_value = true;
                ++layoutGeneration;
            }
        }
        if (semi == std::string_view::npos)
            break;
        rest.remove_prefix(semi + 1);
        ++which;
    }
}

void GhosttyTerminalImpl::semanticPrompt(const char *data, size_t len)
{
    if (len == 0)
        return;
    GhosttyCellSemanticContent content = GHOSTTY_CELL_SEMANTIC_OUTPUT;
    switch (data[0]) {
    case 'A':
    case 'P':
        content = GHOSTTY_CELL_SEMANTIC_PROMPT;
        // A prompt mark is kept in two places: on the row at once, and in the pen for the
        // characters that follow. The other marks change only the pen.
        row(cursor.y).semantic = GHOSTTY_ROW_SEMANTIC_PROMPT;
        touch(cursor.y);
        break;
    case 'B':
    case 'I': content = GHOSTTY_CELL_SEMANTIC_INPUT; break;
    case 'C':
    case 'D': content = GHOSTTY_CELL_SEMANTIC_OUTPUT; break;
    // Returns before the pen is touched, so an unknown mark leaves the current zone in force.
    default: return;
    }
    // Cells printed from here on carry the new zone until the next mark; the underline slot
    // sharing these bits is kept.
    pen.extra = uint16_t((pen.extra & kExtraUnderlineMask) | (content << kExtraSemanticShift));
}

void GhosttyTerminalImpl::osc(const char *data, size_t len, bool bel)
{
    pieceWork += kSequenceWork;
    std::string_view s(data, len);
    const size_t semi = s.find(';');
    int code = 0;
    for (char c : s.substr(0, semi)) {
        // The limit is tested before the next digit is added, so code stays at or below 1000009
        // and cannot overflow. Anything but digits before the first semicolon drops the whole
        // sequence.
        if (c < '0' || c > '9' || code > 100000)
            return;
        code = code * 10 + (c - '0');
    }
    const std::string_view arg = semi == std::string_view::npos ? std::string_view() : s.substr(semi + 1);
    // Replies end the way the request did, with BEL or with ST.
    const char *terminator = bel ? "\x07" : "\x1b\\";
    switch (code) {
    case 0:
    case 2:
        title.assign(arg);
        if (onTitleChanged)
            onTitleChanged(this, nullptr);
        break;
    case 4: {
        // Pairs of index and spec; "?" asks for the current colour.
        std::string_view rest = arg;
        while (!rest.empty()) {
            const size_t a = rest.find(';');
            if (a == std::string_view::npos)
                break;
            const size_t b = rest.find(';', a + 1);
            int index = -1;
            // An index has one to three digits; any other length leaves -1 and the pair is
            // skipped. A character that is no digit puts in 1000, and digits after it only make
            // that larger, so the range test below rejects it too.
            if (a > 0 && a <= 3) {
                index = 0;
                for (char c : rest.substr(0, a))
                    index = (c >= '0' && c <= '9') ? index * 10 + (c - '0') : 1000;
            }
            // In "1;?;2;#f00" a = 1 and b = 3, so the spec is the "?" between them and the rest
            // goes on at the next index. The last pair has no b and takes everything left.
            const std::string_view spec = rest.substr(a + 1, b == std::string_view::npos ? b : b - a - 1);
            if (index >= 0 && index < 256) {
                if (spec == "?") {
                    writeToPty("\x1b]4;" + number(index) + ";" + colorReply(colors.palette[index]) + terminator);
                } else if (GhosttyColorRgb c{}; parseColor(spec, c)) {
                    colors.palette[index] = c;
                    ++layoutGeneration;
                }
            }
            if (b == std::string_view::npos)
                break;
            rest.remove_prefix(b + 1);
        }
        break;
    }
    case 8:
        // Hyperlink: "params;uri"; an empty uri ends the link.
        if (const size_t u = arg.find(';'); u != std::string_view::npos) {
            // Only the presence of a link is recorded in the pen; neither the uri nor its
            // parameters are kept here. The uri may hold semicolons, as only the first one
            // separates.
            if (arg.size() > u + 1)
                pen.flags |= kHyperlinkFlag;
            else
                pen.flags &= uint16_t(~kHyperlinkFlag);
        }
        break;
    case 10:
    case 11:
    case 12: colorOsc(code, arg.data(), arg.size(), terminator); break;
    case 104:
        if (arg.empty()) {
            // Without indices the whole palette goes back to the view's colours; otherwise only
            // the entries listed do.
            std::copy(std::begin(baseColors.palette), std::end(baseColors.palette), colors.palette);
        } else {
            std::string_view rest = arg;
            while (!rest.empty()) {
                const size_t b = rest.find(';');
                int index = 0;
                for (char c : rest.substr(0, b))
                    index = (c >= '0' && c <= '9' && index < 1000) ? index * 10 + (c - '0') : 1000;
                if (index < 256)
                    colors.palette[index] = baseColors.palette[index];
                if (b == std::string_view::npos)
                    break;
                rest.remove_prefix(b + 1);
            }
        }
        ++layoutGeneration;
        break;
    case 110: colors.foreground = baseColors.foreground, ++layoutGeneration; break;
    case 111: colors.background = baseColors.background, ++layoutGeneration; break;
    case 112:
        colors.cursor = baseColors.cursor;
        // The flag goes back along with the colour, so a cursor that had no colour of its own
        // before the program set one has none again.
        colors.cursor_has_value = baseColors.cursor_has_value;
        ++layoutGeneration;
        break;
    case 133: semanticPrompt(arg.data(), arg.size()); break;
    default: break; // 52 and others: not for programs to use here
    }
}

void GhosttyTerminalImpl::dcs(const Params &p, uint8_t prefix, const uint8_t *inter, int interCount, uint8_t final,
                              const char *data, size_t len)
{
    pieceWork += kSequenceWork;
    // DECRQSS is the one device control string acted on (no sixel or terminfo queries).
    if (final == 'q' && interCount == 1 && inter[0] == '$' && !prefix && p.count == 0)
        requestStatusString(std::string_view(data, len));
}

void GhosttyTerminalImpl::requestStatusString(std::string_view setting)
{
    // xterm's answer: DCS 1 $ r, the control that sets the current value, ST; DCS 0 $ r ST
    // for a setting not kept here (the request is not echoed back).
    std::string value;
    if (setting == "m") {
        value = graphicRenditionReport() + "m";
    } else if (setting == "r") {
        // Margins are inclusive and kept from 0, but reported from 1: 0 and 23 give "1;24r".
        value = number(top + 1) + ";" + number(bottom + 1) + "r";
    } else if (setting == "s") {
        value = number(left + 1) + ";" + number(right + 1) + "s";
    } else if (setting == " q") {
        const int shape = cursorShape == GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_UNDERLINE ? 3
                          : cursorShape == GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BAR     ? 5
                                                                                            : 1;
        // The shape numbers above are the blinking ones and the steady form is one higher, so a
        // steady bar reports 6, which markedCsi would read back as the same style.
        value = number(modes.cursorBlink ? shape : shape + 1) + " q";
    } else if (setting == "\"q") {
        value = (pen.flags & TARVEX_VT_FLAG_PROTECTED ? "1" : "0") + std::string("\"q");
    } else if (setting == "\"p") {
        // The level the primary device attributes give; from VT200 on, ";1" for 7-bit controls.
        const int level = deviceAttributes().primary_conformance_level;
        value = number(level) + (level >= 62 ? ";1\"p" : "\"p");
    } else if (setting == "t") {
        value = number(rows) + "t";
    }
    // Every known setting gives a non-empty value, so an empty one means the request was not
    // recognised.
    writeToPty(value.empty() ? std::string("\x1bP0$r\x1b\\") : "\x1bP1$r" + value + "\x1b\\");
}

std::string GhosttyTerminalImpl::graphicRenditionReport() const
{
    // The report begins with a reset, so attributes at their defaults need no code: bold with
    // palette colour 1 gives "0;1;31".
    std::string out = "0";
    auto add = [&](const std::string &code) { out += ";" + code; };
    auto color = [&](uint32_t c, int base, int bright, int extended) {
        // The tag bits say what kind of colour it is and the rest is its value. A colour with
        // neither tag is the default and adds nothing. A base or bright of 0 turns off the short
        // codes.
        const uint32_t value = c & ~uint32_t(TARVEX_VT_COLOR_TAG_MASK);
        if ((c & TARVEX_VT_COLOR_TAG_MASK) == TARVEX_VT_COLOR_RGB)
            add(number(extended) + ":2::" + number(value >> 16) + ":" + number((value >> 8) & 0xFF) + ":"
                + number(value & 0xFF));
        else if ((c & TARVEX_VT_COLOR_TAG_MASK) != TARVEX_VT_COLOR_PALETTE)
            return;
        else if (value < 8 && base)
            add(number(base + long(value)));
        else if (value < 16 && bright)
            add(number(bright + long(value) - 8));
        else
            add(number(extended) + ":5:" + number(value));
    };
    const uint16_t f = pen.flags;
    const int underline = (f & TARVEX_VT_FLAG_UNDERLINE_MASK) >> TARVEX_VT_FLAG_UNDERLINE_SHIFT;
    const std::pair<uint16_t, const char *> flags[] = {
        {TARVEX_VT_FLAG_BOLD, "1"}, {TARVEX_VT_FLAG_FAINT, "2"}, {TARVEX_VT_FLAG_ITALIC, "3"}};
    for (const auto &[bit, code] : flags)
        if (f & bit)
            add(code);
    // Style 1 has the plain code 4 and style 2 is left for code 21 further down; higher styles
    // need the sub-parameter form.
    if (underline == 1)
        add("4");
    else if (underline > 2)
        add("4:" + number(underline));
    const std::pair<uint16_t, const char *> more[] = {{TARVEX_VT_FLAG_BLINK, "5"},
                                                      {TARVEX_VT_FLAG_INVERSE, "7"},
                                                      {TARVEX_VT_FLAG_INVISIBLE, "8"},
                                                      {TARVEX_VT_FLAG_STRIKE, "9"}};
    for (const auto &[bit, code] : more)
        if (f & bit)
            add(code);
    if (underline == 2)
        add("21");
    if (f & TARVEX_VT_FLAG_OVERLINE)
        add("53");
    color(pen.fg, 30, 90, 38);
    color(pen.bg, 40, 100, 48);
    const size_t slot = pen.extra & kExtraUnderlineMask;
    if (slot && slot < underlineColors.size())
        color(underlineColors[slot], 0, 0, 58);
    return out;
}
