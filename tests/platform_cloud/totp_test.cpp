#include "totp.h"

namespace {

// RFC 6238, appendix B (HMAC-SHA1, eight digits).
TEST(Totp, MatchesTheReferenceVectors)
{
    const QByteArray secret("12345678901234567890");
    const struct {
        qint64 time;
        const char *code;
    } vectors[] = {{59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
                   {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"}};
    for (const auto &v : vectors)
        EXPECT_EQ(totp::code(secret, v.time / totp::kStepSeconds, 8), QString::fromLatin1(v.code)) << v.time;
}

TEST(Totp, AcceptsOneStepEitherSideOnly)
{
    const QByteArray secret = totp::newSecret();
    const qint64 now = 1'700'000'000;
    const qint64 step = now / totp::kStepSeconds;
    EXPECT_EQ(totp::matchingStep(secret, totp::code(secret, step - 1), now), step - 1);
    EXPECT_EQ(totp::matchingStep(secret, totp::code(secret, step + 1), now), step + 1);
    EXPECT_EQ(totp::matchingStep(secret, " " + totp::code(secret, step) + " ", now), step);
    EXPECT_FALSE(totp::matchingStep(secret, totp::code(secret, step - 2), now));
    EXPECT_FALSE(totp::matchingStep(secret, QStringLiteral("12345"), now));
}

TEST(Totp, Base32RoundTripsTheSeed)
{
    // RFC 4648 test vector: "foobar" is "MZXW6YTBOI" without padding.
    EXPECT_EQ(totp::toBase32("foobar"), "MZXW6YTBOI");
    EXPECT_EQ(totp::fromBase32("mzxw 6ytb oi======"), QByteArray("foobar"));
    EXPECT_TRUE(totp::fromBase32("MZ1W").isEmpty());
    const QByteArray secret = totp::newSecret();
    EXPECT_EQ(totp::fromBase32(totp::toBase32(secret)), secret);
}

} // namespace
