#pragma once

#include "core/task_scope.h"
#include "inventory/snippet.h"
#include "features/hosts/hosts_dependencies.h"
#include "ui/context_menu.h"
#include "ui/record_panel.h"

#include <QPoint>
#include <QSet>
#include <QWidget>

// The snippets view: the opened snippets grouped by operating system ("all", macOS,
// Linux, Windows; each collapsible, names in lower-case order) as cards or rows, each
// with Edit, Duplicate and Delete; shared snippets offer nothing.
class SnippetsPanel : public RecordPanel {
    Q_OBJECT
public:
    struct Group {
        QString os;
        QList<Snippet> snippets;
    };

    explicit SnippetsPanel(HostsDependencies dependencies, QWidget *parent = nullptr);

    static QList<Group> groupByOs(const QList<Snippet> &snippets);
    // What a snippet without a command shows instead: "Vault locked", "Encrypted
    // snippet" or "Re-share required".
    static QString encryptedLabel(const Snippet &snippet);
    static QColor osColor(const QString &os);

    const QSet<QString> &collapsedGroups() const { return _collapsed; }
    void toggleGroup(const QString &os);
    QList<ContextMenuItem> menuItems(const Snippet &snippet);
    void editSnippet(const Snippet &snippet);
    void duplicateSnippet(const Snippet &snippet);
    void deleteSnippet(const Snippet &snippet);

private:
    void refresh();
    RecordEntry snippetEntry(const Snippet &snippet) const;
    QCoro::Task<> confirmAndRun(QString message, QString operation, qint64 id, bool duplicate);

    HostsDependencies _d;
    QSet<QString> _collapsed;
    TaskScope _tasks;
};
