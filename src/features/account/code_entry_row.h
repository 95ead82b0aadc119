#pragma once

#include <QWidget>
#include <array>

class QLineEdit;
class QMenu;

// Six single-digit boxes for an e-mailed or authenticator code, edited like one
// field: a typed digit replaces the box's digit and moves on, Backspace in an empty
// box clears the one before it, the arrow keys move between boxes, and a pasted code
// is spread over the row. The focus stays on the last box once the code is complete,
// so Enter there submits it.
class CodeEntryRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLength = 6;

    explicit CodeEntryRow(QWidget *parent = nullptr);

    // The six texts joined in order.
    QString code() const;
    bool isComplete() const { return code().size() == kLength; }

    // Spreads the digits of text over the boxes (at most six) and focuses the box
    // after the last digit (the last box for a whole code); text without digits
    // changes nothing.
    void fill(const QString &text);
    void clear();
    void focusFirst();

    QLineEdit *box(int index) const { return _boxes[index]; }
    // The boxes' right-click menu: our paste entry first, then the standard entries.
    QMenu *createContextMenu(int index);

    // The keys and input of one box (called by the boxes).
    void typeDigit(int index, QChar digit);
    void erase(int index, bool backwards);
    void moveFocus(int index);
    void pasteFromClipboard();

signals:
    // Enter in a box with the code complete.
    void submitted();
    // Any change of the code, the user's or the program's.
    void codeChanged();
    // The user changed the code (typed, erased or pasted).
    void edited();

private:
    void handleEdited(int index);
    void fillDigits(const QString &digits);

    std::array<QLineEdit *, kLength> _boxes{};
};
