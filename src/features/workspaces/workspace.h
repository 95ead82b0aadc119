#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// A named tiled layout of the account, kept by the cloud under "/workspaces".
struct Workspace {
    qint64 id = 0;
    QString name;
    qint64 sortOrder = 0;

    // "id" and "sort_order" leniently as integers (0 when missing), "name" as text;
    // "created_at" and "updated_at" must be text or null.
    static Workspace fromJson(const QJsonObject &json);
    // By sort order, then id.
    static void sort(QList<Workspace> &workspaces);

    bool operator==(const Workspace &) const = default;
};
