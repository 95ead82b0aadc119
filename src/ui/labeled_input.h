#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

// One-line text input with its label above it and a hint inside. A secret input is
// masked until revealed; its eye button sits inside the input's right end, takes no
// keyboard focus (Alt+F8 in the input does what it does), and only asks the owner to
// toggle, because some forms reveal several inputs together.
class LabeledInput : public QWidget {
    Q_OBJECT
public:
    explicit LabeledInput(QWidget *parent = nullptr);

    // Shown as it stands: an "&" in it is no keyboard mnemonic.
    void setLabel(const QString &label);
    void setHint(const QString &hint);
    QLineEdit *edit() const { return _edit; }
    QString text() const;
    void setText(const QString &text);
    void clear();

    void makeSecret();
    void setRevealed(bool revealed);
    void setRevealEnabled(bool enabled);
    QToolButton *revealButton() const { return _reveal; }

signals:
    void revealRequested();
    // Enter pressed in the input.
    void submitted();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeRevealButton();

    QLabel *_label;
    QLineEdit *_edit;
    QToolButton *_reveal = nullptr;
};
