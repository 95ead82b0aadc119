#include "features/hosts/snippets_panel.h"

#include "core/async.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "features/hosts/snippet_dialog.h"
#include "inventory/account_lists.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/confirm_dialog.h"
#include "ui/flow_layout.h"
#include "ui/panel_items.h"
#include "ui/plain_label.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString commandText(const Snippet &snippet)
{
    return snippet.command.isEmpty() ? SnippetsPanel::encryptedLabel(snippet) : snippet.command;
}

QLabel *osBadge(const Snippet &snippet)
{
    QLabel *badge = makeTag(snippet_os::label(snippet.os), SnippetsPanel::osColor(snippet_os::normalize(snippet.os)), false, 10);
    badge->setObjectName(QStringLiteral("osBadge"));
    return badge;
}

} // namespace

SnippetsPanel::SnippetsPanel(HostsDependencies dependencies, QWidget *parent)
    : RebuildingPanel(parent), _d(dependencies)
{
    setObjectName(QStringLiteral("snippetsPanel"));
    connect(&_d.lists.snippets(), &Notifier::changed, this, &SnippetsPanel::rebuild);
    connect(&_d.viewLayout, &Notifier::changed, this, &SnippetsPanel::rebuild);
    rebuild();
}

QList<SnippetsPanel::Group> SnippetsPanel::groupByOs(const QList<Snippet> &snippets)
{
    QList<Group> groups;
    for (const QString &os : {QStringLiteral("all"), QStringLiteral("macos"), QStringLiteral("linux"), QStringLiteral("windows")}) {
        Group group{os, {}};
        for (const Snippet &snippet : snippets)
            if (snippet_os::normalize(snippet.os) == os)
                group.snippets.append(snippet);
        std::stable_sort(group.snippets.begin(), group.snippets.end(),
                         [](const Snippet &a, const Snippet &b) { return a.name.toLower() < b.name.toLower(); });
        if (!group.snippets.isEmpty())
            groups.append(group);
    }
    return groups;
}

QString SnippetsPanel::encryptedLabel(const Snippet &snippet)
{
    if (snippet.decryptError == QStringLiteral("vault_locked"))
        return QStringLiteral("Vault locked");
    if (!snippet.isTeamSnippet || !snippet.decryptError)
        return QStringLiteral("Encrypted snippet");
    return QStringLiteral("Re-share required");
}

QColor SnippetsPanel::osColor(const QString &os)
{
    if (os == QLatin1String("linux"))
        return QColor(QStringLiteral("#22C55E"));
    if (os == QLatin1String("windows"))
        return QColor(QStringLiteral("#3B82F6"));
    return QColor(QStringLiteral("#6366F1"));
}

void SnippetsPanel::toggleGroup(const QString &os)
{
    if (!_collapsed.remove(os))
        _collapsed.insert(os);
    rebuild();
}

QWidget *SnippetsPanel::build()
{
    const QList<Snippet> &snippets = _d.lists.snippets().state();
    if (snippets.isEmpty())
        return makeEmptyText(QStringLiteral("No snippets yet. Click \"Add Snippet\" to create one."));
    const bool grid = _d.viewLayout.state() == QLatin1String("grid");
    auto *body = new QWidget;
    body->setObjectName(grid ? QStringLiteral("snippetsGrid") : QStringLiteral("snippetsList"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(grid ? 8 : 2);
    for (const Group &group : groupByOs(snippets)) {
        const bool collapsed = _collapsed.contains(group.os);
        auto *header = new GroupHeader(LineIcon::Terminal, osColor(group.os), snippet_os::label(group.os),
                                       int(group.snippets.size()), collapsed, false);
        header->setProperty("os", group.os);
        connect(header, &GroupHeader::toggled, this,
                [this, os = group.os] { queueMicrotask(this, [this, os] { toggleGroup(os); }); });
        column->addWidget(header);
        if (collapsed)
            continue;
        if (grid) {
            auto *cards = new QWidget;
            auto *flow = new FlowLayout(12, cards);
            flow->setContentsMargins(8, 4, 0, 12);
            for (const Snippet &snippet : group.snippets)
                flow->addWidget(buildCard(snippet));
            column->addWidget(cards);
        } else {
            for (const Snippet &snippet : group.snippets)
                column->addWidget(buildRow(snippet, narrowRows()));
        }
    }
    column->addStretch(1);
    return makePanelScroll(body);
}

QWidget *SnippetsPanel::buildRow(const Snippet &snippet, bool narrow)
{
    auto *row = new RecordItem(false);
    row->setProperty("snippetId", snippet.id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(28, narrow ? 6 : 0, 4, narrow ? 6 : 0);
    layout->setSpacing(8);
    layout->addWidget(makeIconLabel(LineIcon::Code, QColor(QStringLiteral("#6366F1")), 16));
    QLabel *name = makeElidedLabel(snippet.name, narrow ? -1 : 220, 13, true);
    name->setObjectName(QStringLiteral("snippetName"));
    QLabel *command = makeElidedLabel(commandText(snippet), -1, 12);
    command->setObjectName(QStringLiteral("snippetCommand"));
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    command->setFont(mono);
    command->setForegroundRole(QPalette::PlaceholderText);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    first->addWidget(name);
    if (snippet.isTeamSnippet)
        first->addWidget(makeProjectBadge(snippet.projectName));
    first->addWidget(osBadge(snippet));
    if (narrow) {
        first->addStretch(1);
        auto *lines = new QVBoxLayout;
        lines->addLayout(first);
        lines->addWidget(command);
        layout->addLayout(lines, 1);
    } else {
        row->setFixedHeight(32);
        layout->addLayout(first);
        layout->addWidget(command, 1);
    }
    layout->addWidget(row->moreButton());
    connect(row, &RecordItem::menuRequested, this, [this, snippet](QPoint position) {
        _tasks.start(showContextMenu(this, position, menuItems(snippet)), QStringLiteral("snippets"),
                     QStringLiteral("snippets.contextMenu"));
    });
    return row;
}

QWidget *SnippetsPanel::buildCard(const Snippet &snippet)
{
    auto *card = new RecordItem(true);
    card->setProperty("snippetId", snippet.id);
    card->setFixedWidth(cardWidth(200));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 6, 6, 12);
    layout->setSpacing(6);
    layout->addLayout(card->cardTopRow());
    layout->addWidget(makeIconLabel(LineIcon::Code, QColor(QStringLiteral("#6366F1")), 28), 0, Qt::AlignHCenter);
    auto *line = new QHBoxLayout;
    QLabel *name = makeElidedLabel(snippet.name, 110, 13, true);
    name->setObjectName(QStringLiteral("snippetName"));
    line->addWidget(name);
    if (snippet.isTeamSnippet)
        line->addWidget(makeProjectBadge(snippet.projectName));
    line->addWidget(osBadge(snippet));
    line->addStretch(1);
    layout->addLayout(line);
    auto *command = new QLabel;
    command->setObjectName(QStringLiteral("snippetCommand"));
    command->setTextFormat(Qt::PlainText);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    command->setFont(mono);
    const QString text = commandText(snippet);
    const QFontMetrics metrics(mono);
    const int lineWidth = card->width() - 36;
    QString firstLine = text.section(QLatin1Char('\n'), 0, 0);
    QString rest = text.section(QLatin1Char('\n'), 1);
    // At most two lines, the second cut with an ellipsis.
    if (metrics.horizontalAdvance(firstLine) > lineWidth) {
        int cut = firstLine.size();
        while (cut > 0 && metrics.horizontalAdvance(firstLine.left(cut)) > lineWidth)
            --cut;
        rest = firstLine.mid(cut) + (rest.isEmpty() ? QString() : QStringLiteral(" ") + rest);
        firstLine = firstLine.left(cut);
    }
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    command->setText(rest.isEmpty() ? firstLine
                                    : firstLine + QLatin1Char('\n') + metrics.elidedText(rest, Qt::ElideRight, lineWidth));
    command->setToolTip(plainToolTip(text));
    command->setStyleSheet(QStringLiteral("QLabel { background: palette(base); border-radius: 4px; padding: 6px; }"));
    layout->addWidget(command);
    connect(card, &RecordItem::menuRequested, this, [this, snippet](QPoint position) {
        _tasks.start(showContextMenu(this, position, menuItems(snippet)), QStringLiteral("snippets"),
                     QStringLiteral("snippets.contextMenu"));
    });
    return card;
}

QList<ContextMenuItem> SnippetsPanel::menuItems(const Snippet &snippet)
{
    if (snippet.isTeamSnippet)
        return {};
    const AppLocalizations &t = l10n();
    return {{t.edit(), [this, snippet] { editSnippet(snippet); }},
            {t.duplicate(), [this, snippet] { duplicateSnippet(snippet); }},
            ContextMenuItem::divider(),
            {t.delete_(), [this, snippet] { deleteSnippet(snippet); }, true}};
}

void SnippetsPanel::editSnippet(const Snippet &snippet)
{
    auto *dialog = new SnippetDialog(_d, snippet, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void SnippetsPanel::duplicateSnippet(const Snippet &snippet)
{
    _tasks.start(confirmAndRun(l10n().duplicateSnippetConfirm(snippet.name), QStringLiteral("snippets.duplicate"),
                               snippet.id, true),
                 QStringLiteral("snippets"), QStringLiteral("snippets.duplicate"));
}

void SnippetsPanel::deleteSnippet(const Snippet &snippet)
{
    _tasks.start(confirmAndRun(l10n().deleteSnippetConfirm(snippet.name), QStringLiteral("snippets.delete"),
                               snippet.id, false),
                 QStringLiteral("snippets"), QStringLiteral("snippets.delete"));
}

QCoro::Task<> SnippetsPanel::confirmAndRun(QString message, QString operation, qint64 id, bool duplicate)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await askConfirm(this, message);
    if (guard.cancelled() || !confirmed)
        co_return;
    try {
        if (duplicate)
            co_await _d.lists.snippets().duplicate(id);
        else
            co_await _d.lists.snippets().remove(id);
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("snippets"), operation, {{QStringLiteral("snippet_id"), id}});
        if (!guard.cancelled())
            AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}
