/*
 * Builds the dialogs that edit which commands a grant blocks. The main dialog loads the current
 * restrictions into a shared state, groups the host system's rules by category and draws a card
 * for each group plus one for the owner's own commands. A click on a card awaits a sub-dialog that
 * works on its own copy; an accepted result replaces that part of the state, and the whole body is
 * drawn again from it. Nothing reaches the caller until Save, when the state becomes a
 * CommandRestrictions value with its custom text cleaned; Cancel gives an empty optional.
 */
#include "features/access_grants/command_restrictions_dialog.h"

#include "core/task_scope.h"
#include "features/access_grants/access_option_dialogs.h"
#include "features/terminal/command_restrictions_service.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"
#include "ui/themed_check_box.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

const QColor kRestrictionAccent(QStringLiteral("#6366F1"));

// The two lists run in parallel: ids[i] and labels[i] belong to the same rule.
struct RuleGroup {
    QString category;
    QStringList ids;
    QStringList labels;
};

// Groups keep the order in which their category first appears, and rules keep their order inside a
// group. Categories A, B, A give the group A with two rules, then B with one.
QList<RuleGroup> groupsOf(const QList<CommandRestrictionRule> &rules)
{
    QList<RuleGroup> groups;
    for (const CommandRestrictionRule &rule : rules) {
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [&rule](const RuleGroup &group) { return group.category == rule.category; });
        if (found == groups.end()) {
            groups.append({rule.category, {}, {}});
            // append() may move the list's storage and so invalidates `found`; the iterator has to
            // be taken again before the rule is added.
            found = groups.end() - 1;
        }
        found->ids.append(rule.id);
        found->labels.append(rule.label);
    }
    return groups;
}

LineIcon categoryIcon(const QString &category)
{
    // Looked up by the exact category text, so a category that is renamed or new falls back to the
    // Hash icon until it gets an entry here.
    static const QHash<QString, LineIcon> icons{
        {QStringLiteral("Firewall"), LineIcon::ShieldCheck},   {QStringLiteral("SSH Keys"), LineIcon::Key},
        {QStringLiteral("Users & Passwords"), LineIcon::Lock}, {QStringLiteral("SSH Server"), LineIcon::Server},
        {QStringLiteral("Sudo/Admin"), LineIcon::Warning},     {QStringLiteral("Package Management"), LineIcon::Download},
        {QStringLiteral("Services"), LineIcon::Settings},      {QStringLiteral("Networking"), LineIcon::Network},
        {QStringLiteral("Shells"), LineIcon::Terminal},        {QStringLiteral("File Transfer"), LineIcon::Folder},
    };
    return icons.value(category, LineIcon::Hash);
}

// A category card: icon, title, "n blocked / m commands" (or "n custom", or "Disabled"),
// a chevron; drawn as active while enabled with something blocked.
QToolButton *makeRestrictionCard(LineIcon icon, const QString &title, int count, int total, bool enabled)
{
    auto *card = new QToolButton;
    card->setObjectName(QStringLiteral("restrictionCard"));
    card->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    card->setMinimumHeight(58);
    // A total of 0 marks the custom card, which has no fixed number of commands. Enabled with
    // count 3 and total 8 takes the "blocked of commands" text, 3 and 0 the custom count; when
    // disabled, both numbers are left out.
    const QString subtitle = !enabled ? l10n().disabled()
                             : total > 0 ? l10n().blockedOfCommands(count, total)
                                         : l10n().customCount(count);
    card->setText(plainLabel(title) + QLatin1Char('\n') + subtitle);
    card->setAccessibleName(title);
    const bool active = enabled && count > 0;
    card->setIcon(lineIcon(icon, active ? kRestrictionAccent : card->palette().color(QPalette::PlaceholderText), 20));
    card->setIconSize(QSize(20, 20));
    // A disabled card cannot be clicked, so the sub-dialogs stay out of reach while restrictions
    // are off.
    card->setEnabled(enabled);
    card->setStyleSheet(QStringLiteral("QToolButton#restrictionCard { text-align: left; padding: 8px 10px;"
                                       " border-radius: 8px; border: %1px solid %2; }")
                            .arg(active ? QStringLiteral("1.5") : QStringLiteral("1"),
                                 active ? kRestrictionAccent.name() : QStringLiteral("palette(mid)")));
    return card;
}

// The custom card counts every line that is not blank, repeats included.
int nonBlankLines(const QString &text)
{
    // The lines "ls", "ls" and a blank one count as 2 here, while cleanCommandLines keeps a single
    // "ls" on Save.
    int count = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        count += line.trimmed().isEmpty() ? 0 : 1;
    return count;
}

} // namespace

// The first occurrence keeps its place. Repeats are compared after trimming and with case, so " ls
// ", "LS" and "ls" give "ls", "LS". Empty text gives an empty list.
QStringList cleanCommandLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !lines.contains(trimmed))
            lines.append(trimmed);
    }
    return lines;
}

// The parameters are taken by value because the coroutine still needs them after it suspends, when
// a caller's temporaries may be gone.
QCoro::Task<std::optional<QStringList>> showCommandRestrictionGroupDialog(QWidget *parent, QString category,
                                                                         QStringList ruleIds, QStringList ruleLabels,
                                                                         QStringList selection)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("restrictionGroupDialog"));
    QVBoxLayout *column = makeDialogColumn(dialog, category, 460);
    // Shared by the check box handlers and the coroutine. It starts with the full selection, so
    // ids outside this category come back unchanged.
    const auto copy = std::make_shared<QStringList>(selection);
    auto *bulk = new QHBoxLayout;
    QPushButton *blockAll = makeTextButton(plainLabel(l10n().blockAll()));
    blockAll->setObjectName(QStringLiteral("blockAll"));
    QPushButton *allowAll = makeTextButton(plainLabel(l10n().allowAll()));
    allowAll->setObjectName(QStringLiteral("allowAll"));
    bulk->addWidget(blockAll);
    bulk->addWidget(allowAll);
    bulk->addStretch();
    column->addLayout(bulk);
    QList<QCheckBox *> boxes;
    for (int i = 0; i < int(ruleIds.size()); ++i) {
        auto *box = new ThemedCheckBox;
        box->setObjectName(ruleIds.at(i));
        // value(i) gives an empty text when there are fewer labels than ids, where at(i) would be
        // out of range.
        box->setText(plainLabel(ruleLabels.value(i)));
        box->setChecked(copy->contains(ruleIds.at(i)));
        const QString id = ruleIds.at(i);
        QObject::connect(box, &QCheckBox::toggled, dialog, [copy, id](bool on) {
            // Removing first keeps the id unique in the list. An id that is ticked again moves to
            // the end: from a, b, switching a off and on gives b, a.
            copy->removeAll(id);
            if (on)
                copy->append(id);
        });
        column->addWidget(box);
        boxes.append(box);
    }
    // setChecked() emits toggled for the boxes that really change, and their handlers above bring
    // the copy up to date.
    const auto setAll = [boxes](bool on) {
        for (QCheckBox *box : boxes)
            box->setChecked(on);
    };
    QObject::connect(blockAll, &QPushButton::clicked, dialog, [setAll] { setAll(true); });
    QObject::connect(allowAll, &QPushButton::clicked, dialog, [setAll] { setAll(false); });
    const bool saved = co_await acceptedBy(dialog, column, l10n().save(), QStringLiteral("save"));
    if (!saved)
        co_return std::nullopt;
    co_return *copy;
}

QCoro::Task<std::optional<QString>> showCustomCommandRestrictionsDialog(QWidget *parent, QString text)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("customCommandsDialog"));
    QVBoxLayout *column = makeDialogColumn(dialog, l10n().customCommands(), 460);
    auto *help = new QLabel(l10n().oneCommandOrPathPerLineHelp());
    help->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(help);
    auto *edit = new QPlainTextEdit(text);
    edit->setObjectName(QStringLiteral("customCommands"));
    edit->setPlaceholderText(l10n().oneCommandOrPathPerLine());
    // Tab moves on to the next control instead of adding a tab character to a command.
    edit->setTabChangesFocus(true);
    // Between six and ten text lines high, plus 14 pixels: a line spacing of 16 gives 110 to 174.
    const int line = edit->fontMetrics().lineSpacing();
    edit->setMinimumHeight(6 * line + 14);
    edit->setMaximumHeight(10 * line + 14);
    column->addWidget(edit);
    auto *save = new QPushButton(plainLabel(l10n().save()));
    save->setObjectName(QStringLiteral("save"));
    // The text is read in the click handler, while the editor surely exists. The dialog deletes
    // itself on close, so the editor must not be touched after the co_await.
    const auto result = std::make_shared<QString>();
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, edit, result] {
        *result = edit->toPlainText();
        dialog->accept();
    });
    column->addLayout(makeDialogButtons(dialog, {save}));
    edit->setFocus();
    const int outcome = co_await dialogOutcome(dialog);
    if (outcome != QDialog::Accepted)
        co_return std::nullopt;
    co_return *result;
}

QCoro::Task<std::optional<CommandRestrictions>> showCommandRestrictionsDialog(QWidget *parent,
                                                                             CommandRestrictions current,
                                                                             std::optional<QString> hostOs)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("commandRestrictionsDialog"));
    const int available = parent ? parent->window()->width() : 900;
    // From a window width of 900 the dialog takes half, below that 92 percent, held between 520
    // and 860. A window of 1200 gives 600, one of 800 gives 736, and one of 900 gives 450, raised
    // to 520. Without a parent the width counts as 900.
    const int width = std::clamp(available >= 900 ? available / 2 : available * 92 / 100, 520, 860);
    QVBoxLayout *column = makeDialogColumn(dialog, l10n().commandRestrictions(), width);
    auto *line = new QLabel(l10n().commandsCheckedBeforeEnter(CommandRestrictionsService::osLabel(hostOs)));
    line->setWordWrap(true);
    line->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(line);
    // The owner should not take the app's gate for what stops a member.
    auto *guideOnly = new QLabel(l10n().commandRestrictionsGuideOnly());
    guideOnly->setObjectName(QStringLiteral("commandRestrictionsGuideOnly"));
    guideOnly->setWordWrap(true);
    guideOnly->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(guideOnly);

    struct State {
        bool enabled;
        QStringList selection;
        // The text as typed, with blank lines and repeats, so that it looks the same when the
        // editor is opened again; it is cleaned on Save.
        QString custom;
    };
    const auto state = std::make_shared<State>();
    state->enabled = current.enabled;
    // Repeated keys are dropped, as the size of the selection is shown as the number of blocked
    // commands.
    for (const QString &key : current.blockedCommandKeys)
        if (!state->selection.contains(key))
            state->selection.append(key);
    state->custom = current.customBlockedCommands.join(QLatin1Char('\n'));
    const QList<CommandRestrictionRule> rules = CommandRestrictionsService::rulesForOs(hostOs);
    QStringList allIds;
    for (const CommandRestrictionRule &rule : rules)
        allIds.append(rule.id);
    const QList<RuleGroup> groups = groupsOf(rules);

    // Filled in by makeAccessOptionRow through its last argument. The row's own callback does
    // nothing; the switch is connected further down, once render has been assigned.
    QCheckBox *enable = nullptr;
    column->addWidget(makeAccessOptionRow({QStringLiteral("enableCommandRestrictions"), l10n().enableCommandRestrictions(),
                                           l10n().enableCommandRestrictionsHelp(), state->enabled, true},
                                          [](bool) {}, &enable));
    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body);
    // Turns null when the dialog is destroyed. The card coroutines check it after their sub-dialog
    // ends, before they touch the state or draw.
    const QPointer<QDialog> open(dialog);
    const auto render = std::make_shared<std::function<void()>>();
    auto *scope = new TaskScope(dialog);
    *render = [=] {
        QLayoutItem *item;
        while ((item = bodyColumn->takeAt(0))) {
            // The redraw can run inside the clicked signal of the very check box it removes, so
            // the old widgets are deleted later and not on the spot.
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        auto *all = new ThemedCheckBox;
        all->setObjectName(QStringLiteral("blockAllCommands"));
        const int blocked = int(state->selection.size());
        all->setText(plainLabel(l10n().blockAllCommands()) + QStringLiteral(" — ")
                     + l10n().blockedOfCommands(blocked, int(allIds.size())));
        // all_of() is true for an empty list, so without the first test a system without rules
        // would show the box as ticked.
        all->setChecked(!allIds.isEmpty()
                        && std::all_of(allIds.cbegin(), allIds.cend(),
                                       [&](const QString &id) { return state->selection.contains(id); }));
        all->setEnabled(state->enabled);
        // clicked comes from the user's action and not from setChecked(), so drawing the box does
        // not change the selection.
        QObject::connect(all, &QCheckBox::clicked, dialog, [=](bool on) {
            for (const QString &id : allIds) {
                // Works through this host's ids and leaves those of other systems alone. With
                // rules a and b and the selection x, a, ticking gives x, a, b and unticking gives
                // x.
                state->selection.removeAll(id);
                if (on)
                    state->selection.append(id);
            }
            (*render)();
        });
        bodyColumn->addWidget(all);
        auto *grid = new QGridLayout;
        grid->setSpacing(10);
        const int columns = width >= 720 ? 3 : 2;
        int at = 0;
        for (const RuleGroup &group : groups) {
            int count = 0;
            for (const QString &id : group.ids)
                count += state->selection.contains(id) ? 1 : 0;
            QToolButton *card = makeRestrictionCard(categoryIcon(group.category), group.category, count,
                                                    int(group.ids.size()), state->enabled);
            QObject::connect(card, &QToolButton::clicked, dialog, [=] {
                // The coroutine lambda captures nothing and gets what it needs as arguments, which
                // are copied into its frame. Captures would live in the temporary lambda object,
                // which is gone once the coroutine has suspended.
                scope->start(
                    [](QDialog *dialog, RuleGroup group, std::shared_ptr<State> state,
                       std::shared_ptr<std::function<void()>> render, QPointer<QDialog> open) -> QCoro::Task<> {
                        const std::optional<QStringList> chosen = co_await showCommandRestrictionGroupDialog(
                            dialog, group.category, group.ids, group.labels, state->selection);
                        if (!chosen || !open)
                            co_return;
                        // The sub-dialog returns the whole selection, not just its category's
                        // part, so it can replace the old one.
                        state->selection = *chosen;
                        (*render)();
                    }(dialog, group, state, render, open),
                    QStringLiteral("projects"), QStringLiteral("projects.commandRestrictionGroup"));
            });
            // Fills the grid row by row: with 3 columns, card number 4, counted from 0, lands in
            // row 1, column 1.
            grid->addWidget(card, at / columns, at % columns);
            ++at;
        }
        QToolButton *custom = makeRestrictionCard(LineIcon::Terminal, l10n().customCommands(),
                                                  nonBlankLines(state->custom), 0, state->enabled);
        custom->setObjectName(QStringLiteral("customCard"));
        QObject::connect(custom, &QToolButton::clicked, dialog, [=] {
            scope->start(
                [](QDialog *dialog, std::shared_ptr<State> state, std::shared_ptr<std::function<void()>> render,
                   QPointer<QDialog> open) -> QCoro::Task<> {
                    const std::optional<QString> text = co_await showCustomCommandRestrictionsDialog(dialog, state->custom);
                    if (!text || !open)
                        co_return;
                    state->custom = *text;
                    (*render)();
                }(dialog, state, render, open),
                QStringLiteral("projects"), QStringLiteral("projects.customCommandRestrictions"));
        });
        grid->addWidget(custom, at / columns, at % columns);
        // The cards sit in a widget of their own, because the clearing loop above deletes the
        // widgets it finds directly in the body's column; the cards then go with their parent.
        auto *gridBox = new QWidget;
        gridBox->setLayout(grid);
        bodyColumn->addWidget(gridBox);
    };
    // Switching off keeps the selection and the custom text, so switching on again brings the same
    // cards back.
    QObject::connect(enable, &QCheckBox::toggled, dialog, [state, render](bool on) {
        state->enabled = on;
        (*render)();
    });
    (*render)();
    enable->setFocus();
    const bool saved = co_await acceptedBy(dialog, column, l10n().save(), QStringLiteral("save"));
    if (!saved)
        co_return std::nullopt;
    // The blocked ids and commands are returned even when restrictions are off, so the caller can
    // keep them.
    co_return CommandRestrictions{state->enabled, state->selection, cleanCommandLines(state->custom)};
}
