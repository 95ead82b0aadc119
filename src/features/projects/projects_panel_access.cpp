/*
 * Shows what one project member may reach and lets the viewer change it. Opening a member pins the
 * member's key on first sight, fetches a grant list per entry of _kinds, and turns the lists into
 * cards through the kinds' own callbacks. _accessGeneration ties the coroutines together: it goes
 * up when the shown member is dropped, and a load that resumes under another number throws its
 * result away. The loads, replaceGrant and setBusy end in showAccessChanges, which redraws the
 * body, while the header with the key notice and add menu is built once per page and must be
 * dropped to change.
 */
#include "features/projects/projects_panel.h"

#include "cloud/api_service.h"
#include "features/projects/access_card_view.h"
#include "features/projects/project_badges.h"
#include "features/projects/project_records.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/busy_spinner.h"
#include "ui/confirm_dialog.h"
#include "ui/line_icons.h"
#include "ui/described_menu.h"
#include "ui/panel_items.h"
#include "ui/text_button.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>
#include <vector>
#include <exception>
#include <qcoro/qcorotask.h>

// Either id may come back empty, when no project is selected or the record has no user_id, so
// callers test both before they dereference them.
ProjectsPanel::MemberKey ProjectsPanel::memberKey(const QJsonObject &member) const
{
    return {selectedProjectId(), project_records::integer(member, QStringLiteral("user_id")),
            MemberKeyPins::fingerprint(member.value(QStringLiteral("user_public_key")).toString())};
}

// Only Check::Same passes. A key that was not pinned yet counts as untrusted too, which is why
// openMemberAccess pins a new key before the page is built.
bool ProjectsPanel::memberKeyTrusted(const QJsonObject &member) const
{
    const MemberKey key = memberKey(member);
    return key.projectId && key.userId && !key.fingerprint.isEmpty()
        && _pins.check(*key.projectId, *key.userId, key.fingerprint) == MemberKeyPins::Check::Same;
}

// The member is taken by value because the coroutine goes on after its caller's own object may be
// gone.
QCoro::Task<> ProjectsPanel::openMemberAccess(QJsonObject member)
{
    if (project_records::accountStatus(member) != QLatin1String("Active"))
        co_return;
    const TaskScope::Guard guard = _tasks.guard();
    const auto projectId = selectedProjectId();
    const auto memberId = project_records::integer(member, QStringLiteral("id"));
    if (!projectId || !memberId)
        co_return;
    // The first look at a member's key pins it; a later change waits for the owner.
    const MemberKey key = memberKey(member);
    // Only a user with no pin yet is pinned here. A key that differs from the pinned one is left
    // alone, and buildKeyNotice then offers the button that accepts it.
    if (key.userId && _pins.check(*projectId, *key.userId, key.fingerprint) == MemberKeyPins::Check::New)
        _pins.pin(*projectId, *key.userId, key.fingerprint);

    // This must come before the generation is read: it raises _accessGeneration, and a number
    // taken earlier would make this very load look stale.
    dropMemberAccess();
    const quint64 generation = _accessGeneration;
    _accessMember = member;
    _loadingAccess = true;
    // Member and loading flag are set before this call, so whatever is drawn while the fetch runs
    // belongs to the new member and shows the waiting state.
    showPage();
    try {
        QHash<QString, QList<QJsonObject>> grants = co_await guard(fetchGrants(*projectId, *memberId));
        if (generation != _accessGeneration)
            co_return;
        _grants = std::move(grants);
    } catch (const std::exception &error) {
        // An error of a cancelled scope or an older generation belongs to a page that is no longer
        // shown. Returning here also keeps it from clearing _loadingAccess under a newer load.
        if (guard.cancelled() || generation != _accessGeneration)
            co_return;
        captureError(error, QStringLiteral("projects.openMemberHostAccess"));
        showError(error);
    }
    // Reached after a success and after a reported error. After an error _grants is still as
    // dropMemberAccess emptied it, so the body falls through to the empty notice.
    _loadingAccess = false;
    showAccessChanges();
}

// Starts the requests for all kinds first and awaits them afterwards, so they overlap instead of
// queueing. For project 4 and member 9 the base is "/projects/4/members/9/", and the kind's list
// name is both the last path segment and the key in the result.
QCoro::Task<QHash<QString, QList<QJsonObject>>> ProjectsPanel::fetchGrants(qint64 projectId, qint64 memberId)
{
    const QString base = QStringLiteral("/projects/%1/members/%2/").arg(projectId).arg(memberId);
    std::vector<QCoro::Task<QJsonArray>> fetches;
    for (const FeatureAccessKind &kind : _kinds)
        fetches.push_back(_d.api.getList(base + kind.list));
    QHash<QString, QList<QJsonObject>> grants;
    // The first failure is kept while the loop goes on, so the remaining requests are still
    // awaited. It is thrown after the loop, and the caller gets either the lists of all kinds or
    // none.
    std::exception_ptr failure;
    for (std::size_t i = 0; i < fetches.size(); ++i) {
        try {
            const QJsonArray list = co_await std::move(fetches[i]);
            // Task i belongs to kind i because the vector was filled by walking _kinds in order,
            // so _kinds must keep its order and size while the requests run.
            grants.insert(_kinds.at(qsizetype(i)).list, project_records::objects(list));
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return grants;
}

// Fetches the open member's grants again without the waiting state, so the old cards stay until
// the new ones are in. There is no catch here: a failure goes to whoever awaits the task, and the
// cards are left as they were.
QCoro::Task<> ProjectsPanel::reload()
{
    const auto projectId = selectedProjectId();
    const auto memberId = _accessMember ? project_records::integer(*_accessMember, QStringLiteral("id")) : std::nullopt;
    if (!projectId || !memberId)
        co_return;
    const TaskScope::Guard guard = _tasks.guard();
    const quint64 generation = _accessGeneration;
    QHash<QString, QList<QJsonObject>> grants = co_await guard(fetchGrants(*projectId, *memberId));
    if (generation != _accessGeneration)
        co_return;
    _grants = std::move(grants);
    showAccessChanges();
    co_await refreshSelectedProjectDetail();
}

// Gives callers a test to repeat after an await: does the same opening of the member page still
// stand? The guard is asked first, so the panel pointer is not read once the scope is cancelled.
std::function<bool()> ProjectsPanel::openCheck() const
{
    const TaskScope::Guard guard = _tasks.guard();
    const quint64 generation = _accessGeneration;
    const ProjectsPanel *panel = this;
    return [guard, generation, panel] { return !guard.cancelled() && panel->_accessGeneration == generation; };
}

bool ProjectsPanel::dark() const
{
    // Lightness runs from 0 to 255, so 128 is the middle: a window colour of #202020 gives 32 and
    // counts as dark, #F0F0F0 gives 240 and does not.
    return palette().color(QPalette::Window).lightness() < 128;
}

// Puts a changed grant in the place of the held one with the same id, which saves a fetch and
// keeps the card order. A grant without an id, or a list that is not loaded, is ignored; an
// unknown id adds nothing.
void ProjectsPanel::replaceGrant(const QString &list, const QJsonObject &grant)
{
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    auto found = _grants.find(list);
    if (!id || found == _grants.end())
        return;
    for (QJsonObject &held : *found)
        if (project_records::integer(held, QStringLiteral("id")) == id)
            held = grant;
    showAccessChanges();
}

std::optional<MemberAccessPage::Busy> ProjectsPanel::busy(const QString &list) const
{
    const auto found = _busy.constFind(list);
    return found == _busy.cend() ? std::nullopt : std::optional<Busy>(*found);
}

// Busy states are kept per list, not per grant, so a second call for a list overwrites the first.
// An empty optional ends the state.
void ProjectsPanel::setBusy(const QString &list, std::optional<Busy> busy)
{
    if (busy)
        _busy.insert(list, *busy);
    else
        _busy.remove(list);
    showAccessChanges();
}

void ProjectsPanel::toastError(const QString &text)
{
    AppToast::error(this, _d.settings.state(), text);
}

void ProjectsPanel::toastSuccess(const QString &text)
{
    AppToast::success(this, _d.settings.state(), text);
}

// Cards follow the order of _kinds and, within a kind, the order of the fetched list. Kinds
// without a card callback are fetched but give no card, so the page can be empty although _grants
// is not.
QList<AccessCard> ProjectsPanel::accessCardList()
{
    QList<AccessCard> cards;
    for (const FeatureAccessKind &kind : _kinds)
        if (kind.card)
            for (const QJsonObject &grant : _grants.value(kind.list))
                cards.append(kind.card(*this, grant));
    return cards;
}

// Chooses one of three bodies: waiting, cards or the empty notice. It does nothing until both the
// member and the page exist, so state may be changed before the page is built.
void ProjectsPanel::showAccessChanges()
{
    if (!_accessMember || !_accessPage)
        return;
    if (_loadingAccess) {
        showRows(_accessBody, makeWaiting());
        return;
    }
    QList<AccessCard> cards = accessCardList();
    // Called with an empty list as well, so that cards of removed grants do not stay in the view
    // behind the notice.
    _cardView->setCards(cards);
    if (!cards.isEmpty()) {
        showRows(_accessBody, nullptr);
        return;
    }
    // The notice is already up, and building it again for each change would only replace it with
    // an equal one.
    if (_accessBody.instead && _accessBody.instead->objectName() == QLatin1String("accessEmpty"))
        return;
    auto *empty = new QFrame;
    empty->setObjectName(QStringLiteral("accessEmpty"));
    // The id selector keeps the border on this frame; a bare property list would also reach the
    // labels inside it.
    empty->setStyleSheet(QStringLiteral("#accessEmpty { border: 1px solid palette(mid); border-radius: 8px; }"));
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(24, 32, 24, 32);
    emptyColumn->addWidget(makeIconLabel(LineIcon::ShieldCheck, QColor(0x63, 0x66, 0xF1), 28), 0, Qt::AlignCenter);
    auto *none = new QLabel(l10n().noAccessSharedYet());
    none->setStyleSheet(QStringLiteral("font-weight: 600;"));
    emptyColumn->addWidget(none, 0, Qt::AlignCenter);
    auto *hint = new QLabel(l10n().addAccessEmptyDescription());
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setForegroundRole(QPalette::PlaceholderText);
    emptyColumn->addWidget(hint);
    auto *inset = new QWidget;
    // The outer widget carries the same name because the check above looks at the widget given to
    // showRows. It gets no border, since the style sheet is set on the inner frame.
    inset->setObjectName(QStringLiteral("accessEmpty"));
    auto *insetColumn = new QVBoxLayout(inset);
    insetColumn->setContentsMargins(24, 24, 24, 24);
    insetColumn->addWidget(empty);
    insetColumn->addStretch();
    showRows(_accessBody, inset);
}

// Resets the state but touches no widget; the callers redraw. Raising the generation is what makes
// running loads and openCheck tests give up.
void ProjectsPanel::dropMemberAccess()
{
    ++_accessGeneration;
    _accessMember.reset();
    _grants.clear();
    _busy.clear();
    _loadingAccess = false;
}

void ProjectsPanel::closeMemberAccess()
{
    dropMemberAccess();
    dropPage(_accessPage);
    showPage();
}

// The fingerprint line is there in every case. The warning and the accept button are added only
// for an untrusted key, and only when both ids are known, since a pin needs them.
QWidget *ProjectsPanel::buildKeyNotice(const QJsonObject &member)
{
    const MemberKey key = memberKey(member);
    const std::optional<qint64> projectId = key.projectId;
    const std::optional<qint64> userId = key.userId;
    const QString fingerprint = key.fingerprint;
    auto *notice = new QWidget;
    notice->setObjectName(QStringLiteral("memberKey"));
    auto *column = new QVBoxLayout(notice);
    column->setContentsMargins(16, 8, 16, 0);
    auto *line = new QLabel(l10n().vaultKeyFingerprint(fingerprint));
    line->setObjectName(QStringLiteral("keyFingerprint"));
    line->setTextFormat(Qt::PlainText);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(line);
    if (memberKeyTrusted(member) || !projectId || !userId)
        return notice;
    auto *warning = new QLabel(l10n().memberVaultKeyChanged(_pins.pinned(*projectId, *userId).value_or(QString())));
    warning->setObjectName(QStringLiteral("keyChanged"));
    warning->setTextFormat(Qt::PlainText);
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: #F59E0B;"));
    column->addWidget(warning);
    QPushButton *accept = makeOutlinedButton(l10n().acceptNewKey());
    accept->setObjectName(QStringLiteral("acceptKey"));
    // The fingerprint is captured as a value, so what gets pinned is exactly the one shown in the
    // question, even if the member record changes meanwhile.
    connect(accept, &QPushButton::clicked, this, [this, projectId, userId, fingerprint] {
        showConfirmDialog(this, l10n().acceptNewVaultKeyQuestion(fingerprint), l10n().accept(), true,
                          [this, projectId, userId, fingerprint] {
                              // The pin has to be stored before the page is built again, because
                              // the page reads the trust state once, while it is built.
                              _pins.pin(*projectId, *userId, fingerprint);
                              // The warning goes and the add menu opens up: the page's header anew.
                              dropPage(_accessPage);
                              showPage();
                          });
    });
    column->addWidget(accept, 0, Qt::AlignLeft);
    return notice;
}

// Needs _accessMember to be set. It builds the frame and an empty card view; the cards come later
// through showAccessChanges, by way of _cardView and _accessBody.
QWidget *ProjectsPanel::buildAccessPage()
{
    const QJsonObject member = *_accessMember;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("memberAccess"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 8);
    QToolButton *back = makeIconAction(QStringLiteral("accessBack"), LineIcon::ArrowLeft, palette().color(QPalette::WindowText), {}, 18);
    connect(back, &QToolButton::clicked, this, &ProjectsPanel::closeMemberAccess);
    header->addWidget(back);
    QString who = member.value(QStringLiteral("user_name")).toString();
    if (who.isEmpty())
        who = member.value(QStringLiteral("user_email")).toString();
    if (who.isEmpty())
        who = l10n().memberFallbackName();
    const QString email = member.value(QStringLiteral("user_email")).toString();
    auto *titles = new QVBoxLayout;
    QLabel *title = makeElidedLabel(l10n().accessForMember(who), -1, 16, true);
    title->setObjectName(QStringLiteral("accessTitle"));
    titles->addWidget(title);
    QLabel *subtitle = makeElidedLabel(
        email.isEmpty() ? l10n().manageResourceAccess() : l10n().manageResourceAccessOf(email),
        -1, 12);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);

    auto *add = new QPushButton(lineIcon(LineIcon::Plus, Qt::white, 14), l10n().addAccess());
    add->setObjectName(QStringLiteral("addAccess"));
    add->setToolTip(l10n().addAccess());
    auto *menu = new QMenu(add);
    const bool trusted = memberKeyTrusted(member);
    QList<FeatureAccessAdd> adds;
    for (const FeatureAccessKind &kind : _kinds)
        adds.append(kind.adds);
    // The sort is stable, so entries with equal order keep the sequence of _kinds: orders 2, 1, 2
    // become 1 and then the two 2s as they stood.
    std::stable_sort(adds.begin(), adds.end(),
                     [](const FeatureAccessAdd &a, const FeatureAccessAdd &b) { return a.order < b.order; });
    for (const FeatureAccessAdd &kind : adds) {
        // Copied out because adds is a local list and is gone by the time an entry is clicked.
        const std::function<void(MemberAccessPage &)> runAdd = kind.run;
        QWidgetAction *entry = addDescribedEntry(menu, kind.icon, kind.title(), kind.subtitle(), [this, runAdd] {
            if (runAdd && _accessMember)
                runAdd(*this);
        });
        entry->setData(kind.value);
        // For an untrusted key the add button still opens its menu, but the entries in it are
        // disabled.
        entry->setEnabled(trusted && bool(runAdd));
    }
    add->setEnabled(!adds.isEmpty());
    add->setMenu(menu);
    add->setStyleSheet(QStringLiteral("QPushButton::menu-indicator { image: none; width: 0; }"));
    header->addWidget(add);
    column->addLayout(header);
    column->addWidget(buildKeyNotice(member));

    auto *view = new AccessCardView;
    _cardView = view;
    // Card keys have the form list name, colon, grant id: "x:12" gives list "x" and id 12. The
    // loop walks the copy that value() returns, so the grant stays valid even when the action
    // changes _grants.
    connect(view, &AccessCardView::buttonPressed, this, [this](const QString &key, const QString &action) {
        const QString list = key.section(QLatin1Char(':'), 0, 0);
        const qint64 id = key.section(QLatin1Char(':'), 1).toLongLong();
        for (const FeatureAccessKind &kind : _kinds) {
            if (kind.list != list || !kind.act)
                continue;
            for (const QJsonObject &grant : _grants.value(list))
                if (project_records::integer(grant, QStringLiteral("id")) == id) {
                    kind.act(*this, grant, action);
                    return;
                }
        }
    });
    _accessBody = makeBody(column, view);
    return page;
}
