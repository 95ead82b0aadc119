/*
 * Checks that newInvitationCount ignores the case of a status and skips entries that are not
 * objects or have no status.
 */
#include "features/projects/invitation_cards.h"

#include <QJsonObject>
#include <gtest/gtest.h>

TEST(InvitationCards, CountsTheNewInvitationsWhateverTheirCase)
{
    const QJsonArray invitations{QJsonObject{{"status", "NEW"}}, QJsonObject{{"status", "new"}},
                                 QJsonObject{{"status", "accepted"}}, QJsonObject{{"id", 4}}, "new", 7};
    EXPECT_EQ(newInvitationCount(invitations), 2);
    EXPECT_EQ(newInvitationCount({}), 0);
}
