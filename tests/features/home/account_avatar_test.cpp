/*
 * Checks what an account's avatar falls back to and which picture addresses are accepted. An
 * address ends up as a remote URL, an inline image or, if refused, as initials.
 */
#include "features/home/account_avatar.h"

#include <gtest/gtest.h>

TEST(AccountAvatar, InitialsOfTheFirstTwoWords)
{
    // The second word counts, not the last, hence "AK" and not "AL". Without any word the result
    // is "T".
    EXPECT_EQ(avatarInitials(QStringLiteral("ada king lovelace")), "AK");
    EXPECT_EQ(avatarInitials(QStringLiteral("grace")), "G");
    EXPECT_EQ(avatarInitials(QStringLiteral("   ")), "T");
    EXPECT_EQ(avatarInitials(std::nullopt), "T");
}

TEST(AccountAvatar, UsesOnlySafeAddressesAndSmallInlineImages)
{
    // Relative addresses are resolved against this base.
    const QUrl base(QStringLiteral("https://app.example.com"));
    using Kind = AvatarSource::Kind;
    struct Case {
        QString address;
        Kind kind;
        QString url;
    };
    // 400 * 1024 base64 characters decode to 300 KiB. They are valid base64, so the size is what
    // gets this image refused.
    const QString big = QStringLiteral("data:image/png;base64,") + QString(400 * 1024, QLatin1Char('A'));
    // Plain http passes for loopback hosts but not for others.
    const QList<Case> cases{
        {QStringLiteral("https://cdn.example.com/a.png"), Kind::Remote, QStringLiteral("https://cdn.example.com/a.png")},
        {QStringLiteral("/avatars/7.png"), Kind::Remote, QStringLiteral("https://app.example.com/avatars/7.png")},
        {QStringLiteral("http://127.0.0.1:8080/a.png"), Kind::Remote, QStringLiteral("http://127.0.0.1:8080/a.png")},
        {QStringLiteral("http://localhost/a.png"), Kind::Remote, QStringLiteral("http://localhost/a.png")},
        {QStringLiteral("http://cdn.example.com/a.png"), Kind::Initials, {}},
        {QStringLiteral("file:///etc/passwd"), Kind::Initials, {}},
        {QStringLiteral("javascript:alert(1)"), Kind::Initials, {}},
        {QStringLiteral("ftp://example.com/a.png"), Kind::Initials, {}},
        {QStringLiteral("data:text/html;base64,PGI+"), Kind::Initials, {}},
        {QStringLiteral("data:image/png;base64,@@@"), Kind::Initials, {}},
        {big, Kind::Initials, {}},
        {QStringLiteral("data:image/svg+xml;base64,PHN2Zy8+"), Kind::Inline, {}},
        {QStringLiteral("   "), Kind::Initials, {}},
    };
    for (const Case &c : cases) {
        const AvatarSource source = AvatarSource::of(c.address, base);
        // The address is cut for the message, or the big one would flood the log.
        EXPECT_EQ(source.kind, c.kind) << c.address.left(60).toStdString();
        if (c.kind == Kind::Remote) {
            EXPECT_EQ(source.url, QUrl(c.url));
        }
    }
    EXPECT_TRUE(AvatarSource::of(QStringLiteral("data:image/svg+xml;base64,PHN2Zy8+"), base).svg);
    // The port stays part of the base, path and query are dropped.
    EXPECT_EQ(webAppBaseUrl(QStringLiteral("https://app.example.com:8443/settings?x=1")),
              QUrl(QStringLiteral("https://app.example.com:8443")));
}
