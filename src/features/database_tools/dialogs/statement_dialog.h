#pragma once

#include "features/database_tools/dialogs/dialog_parts.h"

#include <QDialog>
#include <optional>

// The frame of the dialogs that compose one statement for a review tab: the preview is
// worked out afresh on every change (a fixed hint when the builder refuses), a refusal
// shows only after a button press as one red line that the next edit clears, and the
// dialog closes with the statement and whether to run it. It never runs anything.
class StatementDialog : public QDialog {
    Q_OBJECT
public:
    std::optional<CreateTableAction> action() const { return _action; }
    QString previewText() const;
    std::optional<QString> errorText() const { return _errorText; }
    // Open SQL (run false) and the primary button (run true).
    void finish(bool run);

protected:
    explicit StatementDialog(QWidget *parent);

    // The statement of what is on screen; a builder refusal throws.
    virtual QString buildSql() const = 0;
    // The text shown in place of a statement the builder refuses.
    virtual QString previewHint() const = 0;
    // A text shown before the builder is asked (nothing to preview yet).
    virtual std::optional<QString> previewBefore() const { return std::nullopt; }
    // Labels and fields that follow the state.
    virtual void updateFields() {}

    void rebuild();
    // An edit: the error line goes, then rebuild.
    void changed();

    QPlainTextEdit *_preview;
    QLabel *_error;

private:
    std::optional<QString> _errorText;
    std::optional<CreateTableAction> _action;
};
