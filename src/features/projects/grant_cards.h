#pragma once

#include "extension/feature_access.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the remote desktop and database grant cards share: which buttons a status offers,
// their labels (the running one says so), icons and forms.

// The buttons a card shows beside Audit and Revoke.
struct GrantButtons {
    bool share = false;
    bool verify = false;
    bool edit = false;
    bool unshare = false;
    // The actions in the card's order: enable or verify, edit, audit, disable, revoke.
    QStringList actions() const;
};

// The card's buttons: share and verify primary, revoke in the danger form; while an action
// runs every button is disabled and the running one reads "Verifying…"; a grant without an
// id has every button disabled.
QList<AccessCardButton> grantCardButtons(const GrantButtons &shown, const std::optional<QString> &busyAction,
                                         bool hasId);

// The running action on the grant of a list, if the page marks this grant busy.
std::optional<QString> grantBusyAction(const MemberAccessPage &page, const QString &list, const QJsonObject &grant);
