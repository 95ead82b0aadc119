/*
 * Checks that a machine counts as mobile when its os or a word in its name says so, in whatever
 * letter case.
 */
#include "inventory/machine.h"

#include <gtest/gtest.h>

namespace {

Machine machineNamed(const QString &name, std::optional<QString> os = std::nullopt)
{
    Machine machine;
    machine.name = name;
    machine.os = std::move(os);
    return machine;
}

} // namespace

TEST(IsMobileMachine, OsOrNameDecides)
{
    EXPECT_TRUE(isMobileMachine(machineNamed("phone", "iOS")));
    EXPECT_TRUE(isMobileMachine(machineNamed("Pixel ANDROID")));
    // The name decides on its own here, against an os of linux.
    EXPECT_TRUE(isMobileMachine(machineNamed("Bob's iPad", "linux")));
    EXPECT_FALSE(isMobileMachine(machineNamed("studio", "macOS")));
    EXPECT_FALSE(isMobileMachine(machineNamed("")));
}
