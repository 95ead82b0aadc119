#pragma once

#include <QHash>
#include <QList>
#include <QString>

struct TerminalTab;

// The titles a strip shows for its tabs, by tab id: where tabs share a title, the second
// and later ones are numbered in strip order ("web", "web (2)", "web (3)").
QHash<QString, QString> numberedTabTitles(const QList<const TerminalTab *> &tabs);
