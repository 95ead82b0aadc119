#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;

// One-line text input with its label above it and a hint inside. A secret input is
// masked until revealed; its trailing eye button only asks the owner to toggle,
// because some forms reveal several inputs together.
class LabeledInput : public QWidget {
    Q_OBJECT
public:
    explicit LabeledInput(QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setHint(const QString &hint);
    QLineEdit *edit() const { return _edit; }
    QString text() const;
    void setText(const QString &text);
    void clear();

    void makeSecret();
    void setRevealed(bool revealed);
    void setRevealEnabled(bool enabled);
    QAction *revealAction() const { return _reveal; }

signals:
    void revealRequested();
    // Enter pressed in the input.
    void submitted();

protected:
    void changeEvent(QEvent *event) override;

private:
    QLabel *_label;
    QLineEdit *_edit;
    QAction *_reveal = nullptr;
};
