#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;

// A form input with its label above and its error text under it; a field with an
// error has a red outline, and typing into it clears that field's error only.
// The editor is a QLineEdit, QPlainTextEdit or QComboBox.
class FormField : public QWidget {
    Q_OBJECT
public:
    FormField(QWidget *editor, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    QWidget *editor() const { return _editor; }
    QLabel *label() const { return _label; }
    // The label's row, for actions placed at its right end.
    QWidget *labelRow() const { return _labelRow; }
    void setError(const std::optional<QString> &error);
    std::optional<QString> error() const { return _error; }

private:
    QWidget *_editor;
    QWidget *_labelRow;
    QLabel *_label;
    QLabel *_errorLabel;
    std::optional<QString> _error;
};

// Masks a line edit with bullets and adds the eye button that shows or hides the text
// ("Show password" while hidden, "Hide password" while shown); like every eye it takes no
// keyboard focus, and Alt+F8 in the field toggles.
void addRevealToggle(QLineEdit *edit);
