/*
 * Fixes which entries count as an allowed source and how a list of them is parsed, with a table
 * for the single-entry check and two lists for parse().
 */
#include "core/allowed_sources.h"

#include <gtest/gtest.h>

// The one rule of the grant dialogs and of the key's from= option.
TEST(AllowedSources, OnlyAddressesAndNetworksWithoutHostBits)
{
    struct Case {
        const char *entry;
        bool accepted;
    };
    const Case cases[] = {
        {"203.0.113.10", true},
        {"198.51.100.0/24", true},
        {"0.0.0.0/0", true},
        {"10.0.0.1/32", true},
        {"2001:db8::1", true},
        {"2001:db8::/32", true},
        {"::/0", true},
        {"203.0.113.10/24", false}, // host bits set
        {"2001:db8::1/32", false},
        {"198.51.100.0/33", false},
        {"2001:db8::/129", false},
        {"10.0.0.0/", false},
        {"10.0.0.0/08", false},
        {"10.1", false},
        {"010.0.0.1", false},
        {"256.1.1.1", false},
        {"host.example", false},
        {"*", false},
        {"!10.0.0.1", false},
        {"fe80::1%eth0", false},
        {"10.0.0.1,10.0.0.2", false},
        {"10.0.0.1\" command=\"sh", false},
        {"10.0.0.1 10.0.0.2", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(allowed_sources::isAddressOrNetwork(QString::fromLatin1(c.entry)), c.accepted) << c.entry;
}

TEST(AllowedSources, AListIsTrimmedAndStopsAtItsFirstBadEntry)
{
    // The blank entry is skipped and the repeated address kept once, so four entries give two.
    const allowed_sources::Parsed good = allowed_sources::parse({" 203.0.113.10 ", "", "203.0.113.10", "2001:db8::/32"});
    EXPECT_EQ(good.sources, (QStringList{"203.0.113.10", "2001:db8::/32"}));
    EXPECT_FALSE(good.invalid);
    // The bad entry is returned trimmed, along with the sources accepted before it.
    const allowed_sources::Parsed bad = allowed_sources::parse({"203.0.113.10", " host.example ", "worse one"});
    EXPECT_EQ(bad.invalid, QString("host.example"));
    EXPECT_EQ(bad.sources, QStringList{"203.0.113.10"});
}
