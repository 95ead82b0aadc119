/*
 * Checks two pure pieces of the machine model on plain values: whether a machine counts as mobile,
 * and how loosely typed JSON becomes a machine.
 */
#include "features/forwarding/machine.h"

#include <QJsonArray>
#include <QJsonObject>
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
    // One matching hint is enough: the name makes this mobile although its system is "linux".
    EXPECT_TRUE(isMobileMachine(machineNamed("Bob's iPad", "linux")));
    EXPECT_FALSE(isMobileMachine(machineNamed("studio", "macOS")));
    EXPECT_FALSE(isMobileMachine(machineNamed("")));
}

TEST(Machine, ReadsLeniently)
{
    // The number 12 becomes text and a blank name gets the fallback, but the text "true" is not
    // taken as a boolean. Null and empty addresses are dropped.
    const Machine machine = Machine::fromJson({{"id", 12},
                                               {"name", "   "},
                                               {"online", "true"},
                                               {"ipAddresses", QJsonArray{QJsonValue::Null, "", 10, "100.64.0.2"}}});
    EXPECT_EQ(machine.id, "12");
    EXPECT_EQ(machine.name, "Unknown device");
    EXPECT_FALSE(machine.online);
    EXPECT_EQ(machine.ipAddresses, QStringList({"10", "100.64.0.2"}));
    EXPECT_EQ(machine.lastSeen, std::nullopt);
}
