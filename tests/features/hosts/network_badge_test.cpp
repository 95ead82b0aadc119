#include "inventory_ui/network_badge.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

TEST(NetworkBadge, IconColourFollowsTheMonitor)
{
    const QColor neutral("#888888");
    EXPECT_EQ(NetworkBadge(std::nullopt, std::nullopt, "online").iconColor(neutral), QColor("#22C55E"));
    EXPECT_EQ(NetworkBadge(std::nullopt, std::nullopt, "stale").iconColor(neutral), QColor("#F59E0B"));
    EXPECT_EQ(NetworkBadge(std::nullopt, std::nullopt, "starting").iconColor(neutral), QColor("#F59E0B"));
    EXPECT_EQ(NetworkBadge(std::nullopt, std::nullopt, "offline").iconColor(neutral), QColor("#EF4444"));
    EXPECT_EQ(NetworkBadge(std::nullopt, std::nullopt, std::nullopt).iconColor(neutral), neutral);
}

TEST(NetworkBadge, DotOnlyForPrivateHostsWithAKnownDevice)
{
    EXPECT_FALSE(NetworkBadge("public", true, std::nullopt).showsDot());
    EXPECT_FALSE(NetworkBadge("private", std::nullopt, std::nullopt).showsDot());
    const NetworkBadge online("private", true, std::nullopt);
    EXPECT_TRUE(online.showsDot());
    EXPECT_EQ(online.dotColor(), QColor("#22C55E"));
    EXPECT_EQ(online.size(), QSize(23, 12));
    EXPECT_EQ(NetworkBadge("private", false, std::nullopt).dotColor(), QColor("#EF4444"));

    // Drawn where the dot belongs, in its colour.
    QImage image(online.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    online.paint(painter, image.rect(), Qt::gray);
    painter.end();
    EXPECT_EQ(image.pixelColor(19, 6).rgb(), QColor("#22C55E").rgb());
}

TEST(NetworkBadge, SurvivesTheTripThroughAListEntry)
{
    const QList<NetworkBadge> badges{{"private", false, "stale"}, {"private", true, "offline"}, {"private", std::nullopt, "starting"},
                                     {std::nullopt, std::nullopt, std::nullopt}, {"public", true, "online"}};
    for (const NetworkBadge &badge : badges) {
        const NetworkBadge back = NetworkBadge::fromVariant(badge.toVariant());
        EXPECT_EQ(back.toVariant(), badge.toVariant());
        EXPECT_EQ(back.size(), badge.size());
        EXPECT_EQ(back.iconColor(Qt::gray), badge.iconColor(Qt::gray));
    }
    EXPECT_NE(NetworkBadge("private", false, "stale").toVariant(), NetworkBadge("private", true, "stale").toVariant());
}
