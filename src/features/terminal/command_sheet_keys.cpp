/*
 * Holds three fixed key lists and turns one key plus the armed modifiers into the bytes a terminal
 * program expects. compose() gets the key's bytes from unprefixed(), which chooses by kind of key
 * and lets one modifier win, and then puts Alt's ESC in front. armedLine() words the same
 * modifiers for the screen.
 */
#include "features/terminal/command_sheet_keys.h"

#include <QStringList>

namespace command_sheet {

namespace {

QList<SheetKey> range(char first, char last, KeyKind kind)
{
    QList<SheetKey> keys;
    // last must lie below the largest char value, or ++c would wrap and the loop would not end.
    for (char c = first; c <= last; ++c)
        keys.append({QString(QLatin1Char(c)), QByteArray(1, c), kind});
    return keys;
}

QByteArray functionKey(char digit)
{
    // Indexed by the digit, so the row begins with F10 for 0 and goes on with F1 for 1 up to F9
    // for 9. A character outside '0' to '9' would read beyond the table.
    static const char *const kKeys[] = {"\x1b[21~", "\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",
                                        "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~"};
    return QByteArray(kKeys[digit - '0']);
}

QByteArray controlDigit(char digit)
{
    // 2 to 8 as a terminal's Ctrl row sends them; 0, 1 and 9 have no control code.
    static const int kCodes[] = {'0', '1', 0, 27, 28, 29, 30, 31, 127, '9'};
    // Ctrl+2 is a NUL byte; the explicit length of one keeps it in the array.
    return QByteArray(1, char(kCodes[digit - '0']));
}

QByteArray shiftedDigit(char digit)
{
    static const char kShifted[] = ")!@#$%^&*(";
    return QByteArray(1, kShifted[digit - '0']);
}

QByteArray unprefixed(const SheetKey &key, Modifiers modifiers)
{
    switch (key.kind) {
    case KeyKind::Digit: {
        const char digit = key.bytes.at(0);
        if (modifiers.fn)
            return functionKey(digit);
        if (modifiers.ctrl)
            return controlDigit(digit);
        if (modifiers.shift)
            return shiftedDigit(digit);
        return key.bytes;
    }
    case KeyKind::Letter: {
        const char letter = key.bytes.at(0);
        // For "c", 0x63 & 0x1f gives 0x03, the Ctrl+C byte. Ctrl is tested before Shift, so Shift
        // adds nothing to it, and Fn does not change letters.
        if (modifiers.ctrl)
            return QByteArray(1, char(letter & 0x1f));
        if (modifiers.shift)
            return QByteArray(1, char(letter - 32));
        return key.bytes;
    }
    case KeyKind::Arrow:
        // The last byte names the direction and is kept: ESC [ D becomes ESC [ 1 ; 2 D. Ctrl and
        // Fn leave an arrow as it is.
        if (modifiers.shift)
            return QByteArrayLiteral("\x1b[1;2") + key.bytes.right(1);
        return key.bytes;
    }
    return key.bytes;
}

} // namespace

const QList<SheetKey> &letters()
{
    static const QList<SheetKey> keys = range('a', 'z', KeyKind::Letter);
    return keys;
}

const QList<SheetKey> &digits()
{
    static const QList<SheetKey> keys = range('0', '9', KeyKind::Digit);
    return keys;
}

const QList<SheetKey> &arrows()
{
    static const QList<SheetKey> keys{{QStringLiteral("←"), QByteArrayLiteral("\x1b[D"), KeyKind::Arrow},
                                      {QStringLiteral("↓"), QByteArrayLiteral("\x1b[B"), KeyKind::Arrow},
                                      {QStringLiteral("↑"), QByteArrayLiteral("\x1b[A"), KeyKind::Arrow},
                                      {QStringLiteral("→"), QByteArrayLiteral("\x1b[C"), KeyKind::Arrow}};
    return keys;
}

QByteArray compose(const SheetKey &key, Modifiers modifiers)
{
    const QByteArray bytes = unprefixed(key, modifiers);
    return modifiers.alt ? QByteArray(1, '\x1b') + bytes : bytes;
}

QString armedLine(Modifiers modifiers)
{
    QStringList armed;
    if (modifiers.ctrl)
        armed.append(QStringLiteral("Ctrl"));
    if (modifiers.alt)
        armed.append(QStringLiteral("Alt"));
    if (modifiers.shift)
        armed.append(QStringLiteral("Shift"));
    if (modifiers.fn)
        armed.append(QStringLiteral("Fn"));
    if (armed.isEmpty())
        return {};
    return armed.join(QStringLiteral(" + ")) + QStringLiteral(" — press a key");
}

} // namespace command_sheet
