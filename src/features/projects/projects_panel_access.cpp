#include "features/projects/projects_panel.h"

#include "cloud/api_service.h"
#include "features/projects/project_badges.h"
#include "features/projects/project_records.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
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
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <array>
#include <exception>
#include <qcoro/qcorotask.h>

namespace {

struct AccessKind {
    const char *value;
    LineIcon icon;
    QString (*title)();
    QString (*subtitle)();
};

const AccessKind kAccessKinds[] = {
    {"ssh", LineIcon::Terminal, [] { return l10n().addHost(); }, [] { return l10n().createManagedSshSftpAccess(); }},
    {"rdp", LineIcon::Monitor, [] { return l10n().addRdp(); }, [] { return l10n().provisionManagedRdpAccess(); }},
    {"vnc", LineIcon::Monitor, [] { return l10n().addVnc(); }, [] { return l10n().provisionManagedVncAccess(); }},
    {"database", LineIcon::Database, [] { return l10n().addDatabase(); },
     [] { return l10n().provisionManagedDatabaseAccess(); }},
};

} // namespace

ProjectsPanel::MemberKey ProjectsPanel::memberKey(const QJsonObject &member) const
{
    return {selectedProjectId(), project_records::integer(member, QStringLiteral("user_id")),
            MemberKeyPins::fingerprint(member.value(QStringLiteral("user_public_key")).toString())};
}

bool ProjectsPanel::memberKeyTrusted(const QJsonObject &member) const
{
    const MemberKey key = memberKey(member);
    return key.projectId && key.userId && !key.fingerprint.isEmpty()
        && _pins.check(*key.projectId, *key.userId, key.fingerprint) == MemberKeyPins::Check::Same;
}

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
    if (key.userId && _pins.check(*projectId, *key.userId, key.fingerprint) == MemberKeyPins::Check::New)
        _pins.pin(*projectId, *key.userId, key.fingerprint);

    dropMemberAccess();
    const quint64 generation = _accessGeneration;
    _accessMember = member;
    _loadingAccess = true;
    render();
    const QString base = QStringLiteral("/projects/%1/members/%2").arg(*projectId).arg(*memberId);
    // The three lists load side by side; the page waits for all and fails as a whole.
    std::array<QCoro::Task<QJsonArray>, 3> fetches{_d.api.getList(base + QStringLiteral("/hosts")),
                                                   _d.api.getList(base + QStringLiteral("/remote-desktop")),
                                                   _d.api.getList(base + QStringLiteral("/databases"))};
    std::array<QJsonArray, 3> lists;
    std::exception_ptr failure;
    for (std::size_t i = 0; i < fetches.size(); ++i) {
        try {
            lists[i] = co_await std::move(fetches[i]);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (guard.cancelled() || generation != _accessGeneration)
        co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            captureError(error, QStringLiteral("projects.openMemberHostAccess"));
            showError(error);
        }
    } else {
        _hostGrants = project_records::objects(lists[0]);
        _remoteDesktopGrants = project_records::objects(lists[1]);
        _databaseGrants = project_records::objects(lists[2]);
    }
    _loadingAccess = false;
    render();
}

void ProjectsPanel::dropMemberAccess()
{
    ++_accessGeneration;
    _accessMember.reset();
    _hostGrants.clear();
    _remoteDesktopGrants.clear();
    _databaseGrants.clear();
    _loadingAccess = false;
}

void ProjectsPanel::closeMemberAccess()
{
    dropMemberAccess();
    render();
}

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
    connect(accept, &QPushButton::clicked, this, [this, projectId, userId, fingerprint] {
        showConfirmDialog(this, l10n().acceptNewVaultKeyQuestion(fingerprint), l10n().accept(), true,
                          [this, projectId, userId, fingerprint] {
                              _pins.pin(*projectId, *userId, fingerprint);
                              render();
                          });
    });
    column->addWidget(accept, 0, Qt::AlignLeft);
    return notice;
}

QWidget *ProjectsPanel::buildGrantCard(const QJsonObject &grant, const QString &kind)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("grantCard"));
    card->setStyleSheet(QStringLiteral("#grantCard { border: 1px solid palette(mid); border-radius: 8px; }"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    const LineIcon icon = kind == QLatin1String("hosts") ? LineIcon::Server
                          : kind == QLatin1String("databases") ? LineIcon::Database
                                                               : LineIcon::Monitor;
    row->addWidget(makeIconLabel(icon, QColor(0x63, 0x66, 0xF1), 20));
    auto *text = new QVBoxLayout;
    QString title = grant.value(QStringLiteral("host_label")).toString();
    if (title.isEmpty())
        title = grant.value(QStringLiteral("database_label")).toString();
    text->addWidget(makeElidedLabel(title, -1, 13, true));
    QString detail = grant.value(QStringLiteral("remote_username")).toString();
    if (detail.isEmpty())
        detail = grant.value(QStringLiteral("database_username")).toString();
    QLabel *sub = makeElidedLabel(detail, -1, 12);
    sub->setForegroundRole(QPalette::PlaceholderText);
    text->addWidget(sub);
    row->addLayout(text, 1);
    row->addWidget(makeAccessStatusPill(grant.value(QStringLiteral("status")).toString(), std::nullopt));
    return card;
}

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
    const QJsonObject project = *_selectedProject;
    for (const AccessKind &kind : kAccessKinds) {
        const QString value = QLatin1String(kind.value);
        QWidgetAction *entry = addDescribedEntry(menu, kind.icon, kind.title(), kind.subtitle(), [this, value, project, member] {
            if (_d.addAccess)
                _d.addAccess(this, value, project, member);
        });
        entry->setData(value);
        entry->setEnabled(trusted && _d.canAddAccess(value));
    }
    add->setMenu(menu);
    add->setStyleSheet(QStringLiteral("QPushButton::menu-indicator { image: none; width: 0; }"));
    header->addWidget(add);
    column->addLayout(header);
    column->addWidget(buildKeyNotice(member));

    if (_loadingAccess) {
        column->addStretch();
        column->addWidget(new BusySpinner(28), 0, Qt::AlignCenter);
        column->addStretch();
        return page;
    }
    if (_hostGrants.isEmpty() && _remoteDesktopGrants.isEmpty() && _databaseGrants.isEmpty()) {
        auto *empty = new QFrame;
        empty->setObjectName(QStringLiteral("accessEmpty"));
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
        auto *inset = new QVBoxLayout;
        inset->setContentsMargins(24, 24, 24, 24);
        inset->addWidget(empty);
        inset->addStretch();
        column->addLayout(inset, 1);
        return page;
    }
    auto *cards = new QWidget;
    auto *cardColumn = new QVBoxLayout(cards);
    cardColumn->setContentsMargins(16, 16, 16, 16);
    cardColumn->setSpacing(12);
    for (const QJsonObject &grant : _hostGrants)
        cardColumn->addWidget(buildGrantCard(grant, QStringLiteral("hosts")));
    for (const QJsonObject &grant : _remoteDesktopGrants)
        cardColumn->addWidget(buildGrantCard(grant, QStringLiteral("remote-desktop")));
    for (const QJsonObject &grant : _databaseGrants)
        cardColumn->addWidget(buildGrantCard(grant, QStringLiteral("databases")));
    cardColumn->addStretch();
    column->addWidget(makePanelScroll(cards), 1);
    return page;
}
