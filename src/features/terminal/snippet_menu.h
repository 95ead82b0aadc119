#pragma once

#include "inventory/snippet.h"

#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

// The snippets menu of a terminal header, below its button: one row per snippet (its
// name, a mark when it asks before it runs, its command or why the command cannot be
// had; rows without a command disabled), or one disabled "No snippets available" row.
// Completes with the chosen snippet once the menu has closed.
QCoro::Task<std::optional<Snippet>> chooseSnippet(QWidget *button, QList<Snippet> snippets);
