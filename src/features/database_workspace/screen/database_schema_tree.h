#pragma once

#include "features/database/connection/meta_data_node.h"
#include "features/database_services/dialect/dialect_records.h"

#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The screen's schema panel: its title bar and the tree of databases, schemas, tables and
// columns, kept open where it was across reloads. A table's double click, Enter or context
// menu starts the screen's command.
class DatabaseSchemaTree : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 285;
    static constexpr int kMinWidth = 190;
    static constexpr int kMaxWidth = 520;

    struct Commands {
        std::function<void()> refresh;
        std::function<void(const DatabaseTableRef &table)> browse;
        std::function<void(const DatabaseTableRef &table, const QStringList &columns, const QStringList &types)> inspect;
        std::function<void(const MetaDataNode &node, const DatabaseTableRef &table)> modify;
        std::function<void(const DatabaseTableRef &table)> copyName;
    };

    explicit DatabaseSchemaTree(QWidget *parent = nullptr);
    void setCommands(Commands commands) { _commands = std::move(commands); }

    // Nodes and none: the tree says why (the error, else that nothing came back).
    void showNodes(const QList<MetaDataNode> &nodes, const std::optional<QString> &error);
    const QList<MetaDataNode> &nodes() const { return _nodes; }
    // A tool button of the title bar, placed before Refresh.
    void addHeaderButton(QWidget *button);
    void setPanelWidth(int width);
    int panelWidth() const { return _width; }

    QTreeWidget *tree() const { return _tree; }
    QToolButton *refreshButton() const { return _refresh; }

private:
    void openMenu(const QPoint &at);
    // The node behind a tree item: the same path of child positions in the stored tree.
    const MetaDataNode *nodeOf(const QTreeWidgetItem *item) const;

    Commands _commands;
    QList<MetaDataNode> _nodes;
    int _width = kWidth;
    QLabel *_title;
    QToolButton *_refresh;
    QTreeWidget *_tree;
    QHBoxLayout *_header;
};
