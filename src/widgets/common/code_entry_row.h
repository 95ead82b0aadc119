#pragma once

#include <QWidget>
#include <array>

class QLineEdit;
class QMenu;

// Six single-digit boxes for an e-mailed or authenticator code. A pasted code is
// spread over the boxes and the focus follows the digits as they come and go.
class CodeEntryRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLength = 6;

    explicit CodeEntryRow(QWidget *parent = nullptr);

    // The six texts joined in order.
    QString code() const;
    bool isComplete() const { return code().size() == kLength; }

    // Spreads the digits of text over the boxes (at most six); text without digits
    // changes nothing.
    void fill(const QString &text);
    void clear();
    void focusFirst();

    QLineEdit *box(int index) const { return _boxes[index]; }
    // The boxes' right-click menu: our paste entry first, then the standard entries.
    QMenu *createContextMenu(int index);

signals:
    // Enter in a box with the code complete.
    void submitted();
    void codeChanged();

private:
    void handleEdited(int index);
    void pasteFromClipboard();
    void releaseFocus();

    std::array<QLineEdit *, kLength> _boxes{};
};
