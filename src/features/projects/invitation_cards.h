#pragma once

#include "extension/feature.h"

#include <QJsonArray>

class RuntimeConfigNotifier;

// The dashboard's invitations and experts cards, each opening its web-app page.
QList<FeatureSummaryCard> invitationCards(RuntimeConfigNotifier &runtimeConfig);
// Invitations whose "status", as text and lower-cased, is "new".
int newInvitationCount(const QJsonArray &invitations);
