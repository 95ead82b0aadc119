#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "features/database_services/dialect/dialect_records.h"

class QDialog;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// What a statement dialog hands back: the text, and whether the screen runs it at once.
struct CreateTableAction {
    QString statement;
    bool run = false;
    bool operator==(const CreateTableAction &) const = default;
};

// The screen's name-to-reference rule (database and active schema added where the engine
// has them).
using TableRefMaker = std::function<DatabaseTableRef(const QString &name)>;

// Selectable monospace text in a bordered box, at least minimumHeight high.
QPlainTextEdit *makePreviewBox(int minimumHeight, QWidget *parent = nullptr);
// One red line of plain text, hidden while there is no error.
QLabel *makeErrorLine(QWidget *parent = nullptr);
void showErrorLine(QLabel *line, const std::optional<QString> &error);
// A notice on a faint amber band (or red text for a warning), plain text, wrapping.
QLabel *makeNotice(const QString &text, bool warning = false, QWidget *parent = nullptr);
// A small caption above a part of a dialog.
QLabel *makeCaption(const QString &text, QWidget *parent = nullptr);
// The footer of the workspace dialogs: the optional left button, then Cancel and the given
// buttons at the right. None reacts to Enter on its own.
QHBoxLayout *makeFooter(QDialog *dialog, QPushButton *left, const QList<QPushButton *> &right);
// A filled button; red for destructive actions.
QPushButton *makePrimaryButton(const QString &text, bool destructive = false);
