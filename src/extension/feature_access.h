#pragma once

#include "ui/line_icons.h"
#include "ui/record_entry.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;
class TaskScope;

// One small captioned value of a grant card ("Remote account", "trvx_ana"). An app-side
// value is one that only the member's app applies; the card marks it so.
struct AccessCardTile {
    QString caption;
    QString value;
    QString toolTip = {};
    bool appSide = false;

    bool operator==(const AccessCardTile &) const = default;
};

// A button of a grant card. `action` goes back to the kind's `act`; a disabled one is drawn
// dim and ignores clicks and keys.
struct AccessCardButton {
    QString action;
    LineIcon icon = LineIcon::Check;
    QString label;
    bool enabled = true;
    bool danger = false;
    bool primary = false;
    QString toolTip = {};

    bool operator==(const AccessCardButton &) const = default;
};

// Everything one grant card shows; the member access page draws it. Two equal cards draw
// alike, so a grant whose card did not change is not painted again.
struct AccessCard {
    // Unique on the page: the kind's list and the grant's id ("hosts:7").
    QString key;
    LineIcon icon = LineIcon::Server;
    QColor statusColor;
    QString title;
    // Beside the title: the account type ("Managed Account").
    std::optional<RecordTag> badge;
    QString address;
    // The status pill's text; while busy the busy word with a spinner takes its place.
    QString status;
    std::optional<QString> busyWord;
    QString statusTitle;
    QString statusDescription;
    QList<AccessCardTile> tiles;
    QString nextStep;
    QList<AccessCardButton> buttons;

    bool operator==(const AccessCard &) const = default;
};

// What the member access page of a project lends the cards and dialogs of a grant kind
// while one member's page is open.
class MemberAccessPage {
public:
    virtual ~MemberAccessPage() = default;

    // The parent of the kind's dialogs and toasts.
    virtual QWidget *dialogParent() = 0;
    virtual QJsonObject project() const = 0;
    virtual QJsonObject member() const = 0;
    virtual bool dark() const = 0;
    // A test of whether this member's page is still the one open (the panel alive, the page
    // not left); taken before an await, asked after it.
    virtual std::function<bool()> openCheck() const = 0;

    // The grants of a kind's list as the page holds them, in server order.
    virtual QList<QJsonObject> grants(const QString &list) const = 0;
    // Replaces the grant with the same "id" in the list and draws its card again.
    virtual void replaceGrant(const QString &list, const QJsonObject &grant) = 0;
    // The grant a kind's action runs on (at most one per kind) and the action's word.
    struct Busy {
        qint64 id = 0;
        QString action;
    };
    virtual std::optional<Busy> busy(const QString &list) const = 0;
    virtual void setBusy(const QString &list, std::optional<Busy> busy) = 0;
    // Grant ids whose verification failed on this page; kept while the projects panel lives.
    virtual QSet<qint64> &locallyFailed(const QString &list) = 0;
    // Draws the kind's cards again after a change of its own state.
    virtual void refreshCards() = 0;
    // Reads every list again, then the project's detail; a failure reaches the caller.
    virtual QCoro::Task<> reload() = 0;
    // The work of the page's actions; cancelled when the panel goes.
    virtual TaskScope &tasks() = 0;

    virtual void toastError(const QString &text) = 0;
    virtual void toastSuccess(const QString &text) = 0;
    // Reports a failure with area "projects", the operation id and the selected project.
    virtual void captureError(const std::exception &error, const QString &operation, QVariantMap context = {}) = 0;
};

// An entry of the page's "Add Access" menu ("ssh", "rdp", "vnc", "database").
struct FeatureAccessAdd {
    QString value;
    LineIcon icon = LineIcon::Server;
    std::function<QString()> title;
    std::function<QString()> subtitle;
    // The menu's order: lower first.
    int order = 0;
    std::function<void(MemberAccessPage &page)> run;
};

// One kind of grant on the member access page: the member's list the page loads (GET
// /projects/{project}/members/{member}/{list}), its add entries, its card and its actions.
struct FeatureAccessKind {
    QString list;
    // The page's order of kinds: lower first.
    int order = 0;
    QList<FeatureAccessAdd> adds;
    std::function<AccessCard(MemberAccessPage &page, const QJsonObject &grant)> card;
    // A card button pressed: its action word and the grant as the page holds it.
    std::function<void(MemberAccessPage &page, const QJsonObject &grant, const QString &action)> act;
};
