/*
 * Describes the two dashboard cards as data with small lambdas: the texts are looked up when asked
 * for, and each JSON answer is turned into the number shown. The first card counts entries by
 * status, the second takes the length of the list.
 */
#include "features/projects/invitation_cards.h"

#include "cloud/runtime_config_notifier.h"
#include "core/json_read.h"
#include "l10n/localization_scope.h"

// Entries that are not objects are passed over: statuses "New" and "accepted" beside a bare 5
// count as 1. An answer that is no array arrives here empty and gives 0.
int newInvitationCount(const QJsonArray &invitations)
{
    int count = 0;
    for (const QJsonValue &invitation : invitations)
        if (invitation.isObject()
            && json::textOf(invitation.toObject().value(QLatin1String("status"))).toLower() == QLatin1String("new"))
            ++count;
    return count;
}

QList<FeatureSummaryCard> invitationCards(RuntimeConfigNotifier &runtimeConfig)
{
    // The lambdas keep this pointer, so the notifier must outlive the cards; the page address is
    // read from its state at each call.
    RuntimeConfigNotifier *config = &runtimeConfig;
    return {
        {.name = QStringLiteral("invitations"),
         .icon = LineIcon::Mail,
         .title = [] { return l10n().invitations(); },
         .path = QStringLiteral("/projects/invitations"),
         .value = [](const QJsonValue &answer) { return QString::number(newInvitationCount(answer.toArray())); },
         .subtitle = [] { return l10n().pendingInvitations(); },
         .restricted = true,
         .pageUrl = [config] { return config->state().invitationsUrl; }},
        {.name = QStringLiteral("experts"),
         .icon = LineIcon::Users,
         .title = [] { return l10n().experts(); },
         .path = QStringLiteral("/projects/invitations/accepted"),
         .value = [](const QJsonValue &answer) { return QString::number(answer.toArray().size()); },
         .subtitle = [] { return l10n().invitedExperts(); },
         .restricted = true,
         .pageUrl = [config] { return config->state().expertsUrl; }},
    };
}
