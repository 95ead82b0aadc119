#pragma once

#include <QWidget>

class ElidedLabel;
class QHBoxLayout;
class QLabel;
class QToolButton;

// The row above a terminal, one look for every kind of tab (an SSH tab's toolbar, a local
// shell's frame): a round status dot, a line of text that fills the free width and is cut
// when it does not fit, then the buttons in the order they are added, over a thin line.
class TerminalHeaderRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 28;
    static constexpr int kIconPixels = 14;

    explicit TerminalHeaderRow(const QString &name, QWidget *parent = nullptr);

    QLabel *text() const;
    // Shows the text whole where it fits, else as much as fits and "…".
    void setText(const QString &text);
    void setDotColor(const QColor &color);
    // A new flat button of the row; a labelled one shows its text beside its icon.
    QToolButton *addButton(const QString &name, bool labelled = false);
    // A button made elsewhere (the snippets and multiplexer menus), in the row's look.
    void addButton(QToolButton *button);

private:
    QHBoxLayout *_row;
    QLabel *_dot;
    ElidedLabel *_text;
};
