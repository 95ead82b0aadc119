#pragma once

#include "features/database_tools/commands/database_file_chooser.h"

#include <QStringList>

// Answers the database workspace's file choosers with the paths a test sets, and records
// what was asked ("label:extensions:suggested name").
struct PassedPaths : DatabaseFileChooser {
    std::optional<QString> save;
    std::optional<QString> open;
    std::optional<QString> chosenFolder;
    QStringList asked;
    std::optional<QString> saveFile(QWidget *, const QString &label, const QStringList &extensions,
                                    const QString &suggested) override
    {
        asked.append(label + ":" + extensions.join(',') + ":" + suggested);
        return save;
    }
    std::optional<QString> openFile(QWidget *, const QString &label, const QStringList &extensions) override
    {
        asked.append(label + ":" + extensions.join(','));
        return open;
    }
    std::optional<QString> folder(QWidget *, const QString &) override { return chosenFolder; }
};
