#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

// One row of a terminal toolbar menu: a title on one line, a small line under it, and
// optionally a delete button at its right. Choosing the row answers `key`; its delete
// button answers `deleteKey`.
struct ToolbarMenuEntry {
    QString key{};
    QString title{};
    QString subtitle{};
    bool enabled = true;
    // A small mark after the title (the snippet asks before it runs).
    bool marked = false;
    QString deleteKey{};
    QString deleteTip{};

    // A row that only says something (nothing to choose, or why not).
    static ToolbarMenuEntry note(const QString &text) { return {.title = text, .enabled = false}; }
};

// Opens the menu directly below the button, left-aligned with it, and completes once it
// has closed with the chosen key (none when nothing was chosen or the button went).
QCoro::Task<std::optional<QString>> chooseFromToolbarMenu(QWidget *button, QList<ToolbarMenuEntry> entries,
                                                          int minWidth, int maxWidth, int maxHeight = 0);
