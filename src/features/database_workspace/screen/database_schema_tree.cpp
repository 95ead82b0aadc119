/*
 * Shows the database's metadata as a tree and turns clicks on tables into the screen's commands.
 * showNodes() keeps a copy of the nodes and builds one item per node in the same order, so a chain
 * of child positions leads from an item back to its node. The items also carry name and type in
 * data roles, from which a table reference and the paths that survive a reload are made. The
 * commands are looked up when they are used, so setCommands() may follow the constructor but must
 * come before the first click.
 */
#include "features/database_workspace/screen/database_schema_tree.h"

#include "features/database_workspace/screen/database_ai_context_builder.h"
#include "features/database_workspace/screen/workspace_buttons.h"
#include "l10n/localization_scope.h"
#include "ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

// What the node of a tree item is, and its name.
constexpr int kNodeTypeRole = Qt::UserRole + 1;
constexpr int kNodeTypeNameRole = Qt::UserRole + 2;
// Kept apart from the item's text, which may have the type appended.
constexpr int kNodeNameRole = Qt::UserRole + 3;

// A null parent means the top level. Nodes are neither skipped nor reordered, because nodeOf()
// finds them again by position.
void addTreeNodes(QTreeWidgetItem *parent, QTreeWidget *tree, const QList<MetaDataNode> &nodes)
{
    for (const MetaDataNode &node : nodes) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        const QString type = database_ai_context::dataTypeText(node);
        // A column "id" of type "int" reads "id", three spaces, "int"; a node without a type shows
        // its bare name.
        item->setText(0, type.isEmpty() ? node.value : node.value + QStringLiteral("   ") + type);
        item->setData(0, kNodeNameRole, node.value);
        item->setData(0, kNodeTypeRole, int(node.type));
        item->setData(0, kNodeTypeNameRole, type);
        if (node.error)
            item->setData(0, Qt::ToolTipRole, plainToolTip(*node.error));
        if (node.children)
            addTreeNodes(item, tree, *node.children);
    }
}

bool isTableItem(const QTreeWidgetItem *item)
{
    return item && MetaType(item->data(0, kNodeTypeRole).toInt()) == MetaType::table;
}

// The table of a tree item: its name and the nearest database and schema above it.
DatabaseTableRef tableRefOf(const QTreeWidgetItem *item)
{
    // For "orders" below schema "public" below database "shop" the loop fills in both names. A
    // level the tree does not have stays unset, and once a name is set a higher node of the same
    // type does not replace it.
    DatabaseTableRef table{item->data(0, kNodeNameRole).toString()};
    for (const QTreeWidgetItem *up = item->parent(); up; up = up->parent()) {
        const auto type = MetaType(up->data(0, kNodeTypeRole).toInt());
        if (type == MetaType::database && !table.database)
            table.database = up->data(0, kNodeNameRole).toString();
        if (type == MetaType::schema && !table.schema)
            table.schema = up->data(0, kNodeNameRole).toString();
    }
    return table;
}

// The names on the way down to an item, to find it again in a reloaded tree.
QString treePathOf(const QTreeWidgetItem *item)
{
    QStringList names;
    for (; item; item = item->parent())
        names.prepend(item->data(0, kNodeNameRole).toString());
    // A control character joins the names, so that "a.b" above "c" and "a" above "b.c" give
    // different paths, as they would not with a dot.
    return names.join(QChar(0x1f));
}

} // namespace

DatabaseSchemaTree::DatabaseSchemaTree(QWidget *parent)
    : QWidget(parent), _title(new QLabel(this)), _refresh(workspaceIconButton(LineIcon::Refresh, this)),
      _tree(new QTreeWidget(this)), _header(new QHBoxLayout)
{
    _title->setTextFormat(Qt::PlainText);
    _tree->setHeaderHidden(true);
    _tree->setUniformRowHeights(true);
    _tree->setContextMenuPolicy(Qt::CustomContextMenu);
    _header->setContentsMargins(10, 0, 4, 0);
    _header->addWidget(_title, 1);
    _header->addWidget(_refresh);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *headerBar = new QWidget(this);
    headerBar->setFixedHeight(42);
    headerBar->setLayout(_header);
    column->addWidget(headerBar);
    column->addWidget(_tree, 1);
    setFixedWidth(_width);

    connect(_refresh, &QToolButton::clicked, this, [this] { _commands.refresh(); });
    connect(_tree, &QTreeWidget::customContextMenuRequested, this, &DatabaseSchemaTree::openMenu);
    // A double click or Enter.
    connect(_tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        if (isTableItem(item))
            _commands.browse(tableRefOf(item));
    });
    followLocale(this, [this] {
        _title->setText(l10n().metadataLabel());
        _refresh->setToolTip(plainToolTip(l10n().refreshMetadata()));
    });
}

void DatabaseSchemaTree::addHeaderButton(QWidget *button)
{
    // Each button goes directly before Refresh, so buttons stand in the order they were added.
    _header->insertWidget(_header->indexOf(_refresh), button);
}

void DatabaseSchemaTree::setPanelWidth(int width)
{
    // A width of 100 becomes 190 and one of 900 becomes 520, so a stored or dragged value needs no
    // check by the caller.
    _width = std::clamp(width, kMinWidth, kMaxWidth);
    setFixedWidth(_width);
}

void DatabaseSchemaTree::showNodes(const QList<MetaDataNode> &nodes, const std::optional<QString> &error)
{
    // Must be the same list the items are built from below, or nodeOf() would lead to other nodes.
    _nodes = nodes;
    // A reload (after every run) keeps the nodes that were open and the current one.
    QSet<QString> expanded;
    // Paths are collected before clear(), which deletes the items; pointers to them would be of no
    // use afterwards.
    for (QTreeWidgetItemIterator it(_tree); *it; ++it) {
        if ((*it)->isExpanded())
            expanded.insert(treePathOf(*it));
    }
    const QString current = _tree->currentItem() ? treePathOf(_tree->currentItem()) : QString();
    _tree->clear();
    addTreeNodes(nullptr, _tree, nodes);
    for (QTreeWidgetItemIterator it(_tree); *it; ++it) {
        const QString path = treePathOf(*it);
        if (expanded.contains(path))
            (*it)->setExpanded(true);
        // An empty path means there was no current item, or it was the message of an empty tree,
        // which has no name.
        if (!current.isEmpty() && path == current)
            _tree->setCurrentItem(*it);
    }
    if (!nodes.isEmpty())
        return;
    // The empty tree says why, and offers a retry.
    auto *item = new QTreeWidgetItem(_tree);
    item->setText(0, error ? *error : l10n().noSchemasTablesReturned());
    // Set to -1 so the message is not taken for a table; an unset role would read as 0.
    item->setData(0, kNodeTypeRole, -1);
    if (error)
        item->setData(0, Qt::ToolTipRole, plainToolTip(*error));
}

void DatabaseSchemaTree::openMenu(const QPoint &at)
{
    QTreeWidgetItem *item = _tree->itemAt(at);
    if (!isTableItem(item))
        return;
    const DatabaseTableRef table = tableRefOf(item);
    // Everything the commands need is copied before the menu opens. The menu runs its own event
    // loop, in which a reload can replace both the items and _nodes.
    const MetaDataNode *found = nodeOf(item);
    const std::optional<MetaDataNode> node = found ? std::optional(*found) : std::nullopt;
    // The two lists run in parallel: a child without a type adds an empty string, so positions
    // still match.
    QStringList columns;
    QStringList types;
    for (int i = 0; i < item->childCount(); ++i) {
        columns.append(item->child(i)->data(0, kNodeNameRole).toString());
        types.append(item->child(i)->data(0, kNodeTypeNameRole).toString());
    }
    QMenu menu(this);
    QAction *browse = menu.addAction(plainLabel(l10n().browseData()));
    QAction *inspect = menu.addAction(plainLabel(l10n().viewStructure()));
    QAction *modify = menu.addAction(plainLabel(l10n().modifyTable()));
    menu.addSeparator();
    QAction *copy = menu.addAction(plainLabel(l10n().copyQualifiedName()));
    // Gives null when the menu is dismissed, which matches no action below.
    QAction *chosen = menu.exec(_tree->viewport()->mapToGlobal(at));
    if (chosen == browse)
        _commands.browse(table);
    else if (chosen == inspect)
        _commands.inspect(table, columns, types);
    else if (chosen == modify && node)
        _commands.modify(*node, table);
    else if (chosen == copy)
        _commands.copyName(table);
}

const MetaDataNode *DatabaseSchemaTree::nodeOf(const QTreeWidgetItem *item) const
{
    // Positions are gathered from the item upwards and prepended, so they read from the top: the
    // second table in the first schema of the first database is 0, 0, 1.
    QList<int> path;
    for (const QTreeWidgetItem *at = item; at; at = at->parent()) {
        // indexOfChild and indexOfTopLevelItem want a non-const pointer, though they only search
        // for it.
        auto *child = const_cast<QTreeWidgetItem *>(at);
        path.prepend(at->parent() ? at->parent()->indexOfChild(child) : _tree->indexOfTopLevelItem(child));
    }
    const QList<MetaDataNode> *level = &_nodes;
    const MetaDataNode *node = nullptr;
    for (const int index : path) {
        // Covers a step below a node without children, and the message of an empty tree, whose
        // index 0 lies outside the empty list.
        if (!level || index < 0 || index >= level->size())
            return nullptr;
        node = &level->at(index);
        level = node->children ? &*node->children : nullptr;
    }
    // Points into _nodes, so it holds only until the next showNodes().
    return node;
}
