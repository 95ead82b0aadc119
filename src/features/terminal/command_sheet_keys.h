#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The keys of the touch command sheet (the keys an on-screen keyboard lacks) and the
// bytes a key sends under the armed modifiers.
namespace command_sheet {

enum class KeyKind { Letter, Digit, Arrow };

struct SheetKey {
    QString label;
    QByteArray bytes; // without modifiers
    KeyKind kind;
};

// Each modifier applies to exactly one key: the sheet closes after it.
struct Modifiers {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool fn = false;

    bool any() const { return ctrl || alt || shift || fn; }
};

const QList<SheetKey> &letters(); // a to z
const QList<SheetKey> &digits();  // 0 to 9
const QList<SheetKey> &arrows();  // left, down, up, right

// Fn turns a digit into its function key (Ctrl and Shift ignored); Ctrl makes control
// codes, Shift capitals, US shifted digits and xterm's shifted arrows; Alt puts ESC in front.
QByteArray compose(const SheetKey &key, Modifiers modifiers);
// "Ctrl + Alt — press a key" for the armed modifiers; empty when none is armed.
QString armedLine(Modifiers modifiers);

} // namespace command_sheet
