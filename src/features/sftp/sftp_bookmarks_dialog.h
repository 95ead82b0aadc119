#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

// What the user did in the bookmarks list: open a folder, or remove one from the list.
struct SftpBookmarkChoice {
    bool remove = false;
    QString folder;
};

// "Bookmarks": one line per folder (a press opens it) with its remove button; none when
// closed otherwise.
QCoro::Task<std::optional<SftpBookmarkChoice>> askSftpBookmark(QWidget *parent, QStringList folders);
