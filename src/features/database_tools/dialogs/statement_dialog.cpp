/*
 * Turns the fields a subclass shows into one SQL text, for the live preview and once more when a
 * button is pressed. A builder exception at the press keeps the dialog open with its message,
 * while during a preview it only swaps in the hint.
 */
#include "features/database_tools/dialogs/statement_dialog.h"

#include "l10n/failure_text.h"

#include <QLabel>
#include <QPlainTextEdit>

StatementDialog::StatementDialog(QWidget *parent)
    : QDialog(parent)
    , _preview(makePreviewBox(82))
    , _error(makeErrorLine())
{
    setModal(true);
}

QString StatementDialog::previewText() const
{
    return _preview->toPlainText();
}

void StatementDialog::finish(bool run)
{
    try {
        _action = CreateTableAction{buildSql(), run};
    } catch (const std::exception &error) {
        _errorText = failureText(error);
        rebuild();
        return;
    }
    accept();
}

void StatementDialog::rebuild()
{
    updateFields();
    QString text;
    if (const std::optional<QString> before = previewBefore()) {
        text = *before;
    } else {
        try {
            text = buildSql();
        } catch (const std::exception &) {
            text = previewHint();
        }
    }
    // Setting equal text again would still reset the cursor and selection.
    if (_preview->toPlainText() != text)
        _preview->setPlainText(text);
    showErrorLine(_error, _errorText);
}

void StatementDialog::changed()
{
    _errorText.reset();
    rebuild();
}
