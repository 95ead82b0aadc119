#include "features/hosts/network_badge.h"

#include "screenshot.h"

#include <QHBoxLayout>
#include <gtest/gtest.h>

TEST(NetworkBadge, IconColourFollowsTheMonitor)
{
    EXPECT_EQ(NetworkBadge(std::nullopt, std::nullopt, "online").iconColor(), QColor("#22C55E"));
    EXPECT_EQ(NetworkBadge(std::nullopt, std::nullopt, "stale").iconColor(), QColor("#F59E0B"));
    EXPECT_EQ(NetworkBadge(std::nullopt, std::nullopt, "starting").iconColor(), QColor("#F59E0B"));
    EXPECT_EQ(NetworkBadge(std::nullopt, std::nullopt, "offline").iconColor(), QColor("#EF4444"));
    NetworkBadge neutral(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(neutral.iconColor(), neutral.palette().color(QPalette::PlaceholderText));
}

TEST(NetworkBadge, DotOnlyForPrivateHostsWithAKnownDevice)
{
    EXPECT_FALSE(NetworkBadge("public", true, std::nullopt).showsDot());
    EXPECT_FALSE(NetworkBadge("private", std::nullopt, std::nullopt).showsDot());
    const NetworkBadge online("private", true, std::nullopt);
    EXPECT_TRUE(online.showsDot());
    EXPECT_EQ(online.dotColor(), QColor("#22C55E"));
    EXPECT_EQ(online.sizeHint(), QSize(23, 12));
    EXPECT_EQ(NetworkBadge("private", false, std::nullopt).dotColor(), QColor("#EF4444"));

    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    layout->addWidget(new NetworkBadge("private", true, "online"));
    layout->addWidget(new NetworkBadge("private", false, "stale"));
    layout->addWidget(new NetworkBadge(std::nullopt, std::nullopt, "offline"));
    row.show();
    saveScreenshot(&row, "network_badges");
}
