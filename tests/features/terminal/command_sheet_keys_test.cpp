#include "features/terminal/command_sheet_keys.h"

#include <gtest/gtest.h>

namespace {

using namespace command_sheet;

const SheetKey &key(const QList<SheetKey> &table, const QString &label)
{
    for (const SheetKey &candidate : table)
        if (candidate.label == label)
            return candidate;
    throw std::runtime_error("no such key");
}

TEST(CommandSheetKeys, TablesHoldTheKeysInOrder)
{
    ASSERT_EQ(letters().size(), 26);
    EXPECT_EQ(letters().first().bytes, "a");
    EXPECT_EQ(letters().last().bytes, "z");
    ASSERT_EQ(digits().size(), 10);
    EXPECT_EQ(digits().first().bytes, "0");
    ASSERT_EQ(arrows().size(), 4);
    EXPECT_EQ(arrows().at(0).bytes, "\x1b[D");
    EXPECT_EQ(arrows().at(2).bytes, "\x1b[A") << "up is ESC [ A, never the application form";
}

TEST(CommandSheetKeys, ModifiersComposeTheBytes)
{
    struct Case {
        const char *name;
        const SheetKey &key;
        Modifiers modifiers;
        QByteArray bytes;
    };
    const Modifiers none;
    const Modifiers ctrl{true, false, false, false};
    const Modifiers alt{false, true, false, false};
    const Modifiers shift{false, false, true, false};
    const Modifiers fn{false, false, false, true};
    const QList<Case> cases{
        {"plain letter", key(letters(), "c"), none, "c"},
        {"ctrl c", key(letters(), "c"), ctrl, "\x03"},
        {"ctrl a", key(letters(), "a"), ctrl, "\x01"},
        {"ctrl z", key(letters(), "z"), ctrl, "\x1a"},
        {"ctrl wins over shift", key(letters(), "c"), {true, false, true, false}, "\x03"},
        {"shift letter", key(letters(), "q"), shift, "Q"},
        {"alt x", key(letters(), "x"), alt, "\x1bx"},
        {"alt ctrl c", key(letters(), "c"), {true, true, false, false}, "\x1b\x03"},
        {"fn letter is the letter", key(letters(), "f"), fn, "f"},
        {"fn 0 is F10", key(digits(), "0"), fn, "\x1b[21~"},
        {"fn 1 is F1", key(digits(), "1"), fn, "\x1bOP"},
        {"fn 4 is F4", key(digits(), "4"), fn, "\x1bOS"},
        {"fn ctrl 5 ignores ctrl", key(digits(), "5"), {true, false, false, true}, "\x1b[15~"},
        {"fn 9 is F9", key(digits(), "9"), fn, "\x1b[20~"},
        {"ctrl 2 is NUL", key(digits(), "2"), ctrl, QByteArray(1, '\0')},
        {"ctrl 1 unchanged", key(digits(), "1"), ctrl, "1"},
        {"ctrl 3 is ESC", key(digits(), "3"), ctrl, "\x1b"},
        {"ctrl 8 is DEL", key(digits(), "8"), ctrl, "\x7f"},
        {"ctrl 9 unchanged", key(digits(), "9"), ctrl, "9"},
        {"shift 2", key(digits(), "2"), shift, "@"},
        {"shift 6", key(digits(), "6"), shift, "^"},
        {"shift 0", key(digits(), "0"), shift, ")"},
        {"shift left", key(arrows(), "←"), shift, "\x1b[1;2D"},
        {"shift up", key(arrows(), "↑"), shift, "\x1b[1;2A"},
        {"ctrl left unchanged", key(arrows(), "←"), ctrl, "\x1b[D"},
        {"alt right", key(arrows(), "→"), alt, "\x1b\x1b[C"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compose(c.key, c.modifiers), c.bytes) << c.name;
}

TEST(CommandSheetKeys, TheArmedLineNamesTheModifiersInOrder)
{
    EXPECT_EQ(armedLine({}), QString());
    EXPECT_EQ(armedLine({true, true, false, false}), QStringLiteral("Ctrl + Alt — press a key"));
    EXPECT_EQ(armedLine({false, false, true, true}), QStringLiteral("Shift + Fn — press a key"));
}

} // namespace
