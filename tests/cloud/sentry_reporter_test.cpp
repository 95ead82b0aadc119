/*
 * Checks what a report may still contain when it reaches its sink. The SentryRedaction tests call
 * the static cleaning functions directly and look at the returned copy. The ReporterFixture tests
 * give the reporter a lambda as its sink, so addBreadcrumb() and report() run the whole path and
 * end in lists the test can read. The sink has to be called before report() returns, since the
 * assertions follow with no event loop turn between.
 */
#include "cloud/sentry_reporter.h"

#include <QDebug>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

struct HostRef {
    int id = 0;
};

// QDebug puts a space after each item unless told not to, and nothing here turns that off. The
// text HostRef(5) therefore depends on the caller handing in a stream with spacing disabled.
QDebug operator<<(QDebug debug, const HostRef &host)
{
    return debug << "HostRef(" << host.id << ")";
}

// Captures reports instead of logging them.
struct ReporterFixture : ::testing::Test {
    QList<ErrorReport> reports;
    QList<Breadcrumb> lastBreadcrumbs;
    // The lambda writes to the two lists above, which are declared first so that they exist before
    // the reporter and are destroyed after it.
    SentryReporter reporter{[this](const ErrorReport &report, const QList<Breadcrumb> &breadcrumbs) {
        reports.append(report);
        lastBreadcrumbs = breadcrumbs;
    }};
};

} // namespace

// The macro specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(HostRef)

TEST(SentryRedaction, SecretKeysAreRedactedWhateverTheirSpelling)
{
    // The first eight keys mix camel case, dashes, underscores and capitals, and some hold the
    // telling word inside a longer name, so comparing whole names exactly would miss them.
    const QVariantMap context = {
        {"apiToken", "t"}, {"API-Key", "k"}, {"ssh_private_key", "p"}, {"PrivateKeyPath", "/home/u/.ssh/id"},
        {"Authorization", "Bearer x"}, {"sessionCookie", "c"}, {"Pass_Phrase", "x"}, {"credential-value", "v"},
        {"host_id", 42}, {"enabled", true}, {"label", "web-1"},
    };
    const QVariantMap out = SentryReporter::sanitizeContext(context);
    for (const QString key : {"apiToken", "API-Key", "ssh_private_key", "PrivateKeyPath", "Authorization",
                              "sessionCookie", "Pass_Phrase", "credential-value"})
        EXPECT_EQ(out.value(key), "[redacted]") << key.toStdString();
    EXPECT_EQ(out.value("host_id"), 42);
    // Comparing with 42 alone would also pass for a wider integer, as QVariant compares numbers by
    // value.
    EXPECT_EQ(out.value("host_id").typeId(), QMetaType::Int);
    EXPECT_EQ(out.value("enabled"), true);
    EXPECT_EQ(out.value("label"), "web-1");
    // Redaction replaces values and keeps the keys, so a report still shows that a token was
    // present.
    EXPECT_EQ(out.keys(), context.keys());
}

TEST(SentryRedaction, NestedMapsAndListsAreRedactedToo)
{
    const QVariantMap context = {
        {"request", QVariantMap{{"headers", QVariantMap{{"authorization", "Bearer abc"}}}, {"id", 7}}},
        {"hosts", QVariantList{QVariantMap{{"password", "pw"}, {"name", "a"}}, "plain"}},
        {"body", QJsonObject{{"refresh_token", "r"}, {"n", 1}}},
    };
    const QVariantMap out = SentryReporter::sanitizeContext(context);
    const QVariantMap request = out.value("request").toMap();
    EXPECT_EQ(request.value("headers").toMap().value("authorization"), "[redacted]");
    EXPECT_EQ(request.value("id"), 7);
    const QVariantList hosts = out.value("hosts").toList();
    EXPECT_EQ(hosts.value(0).toMap().value("password"), "[redacted]");
    EXPECT_EQ(hosts.value(0).toMap().value("name"), "a");
    EXPECT_EQ(hosts.value(1), "plain");
    EXPECT_EQ(out.value("body").toMap().value("refresh_token"), "[redacted]");
}

TEST(SentryRedaction, RecordObjectsTravelAsText)
{
    const QVariantMap out = SentryReporter::sanitizeContext({{"host", QVariant::fromValue(HostRef{5})}});
    EXPECT_EQ(out.value("host").typeId(), QMetaType::QString);
    EXPECT_EQ(out.value("host").toString(), "HostRef(5)");
}

TEST(SentryRedaction, FailureTextsLoseBearerTokensAndQueries)
{
    // The cut runs from the question mark to the next space: both token=abc and the harmless a=1
    // go, while the word after the address stays.
    EXPECT_EQ(SentryReporter::scrubText("GET https://api.test/x?token=abc&a=1 failed"), "GET https://api.test/x failed");
    EXPECT_EQ(SentryReporter::scrubText("header Authorization: Bearer eyJabc.def"),
              "header Authorization: Bearer [redacted]");
    EXPECT_EQ(SentryReporter::scrubText("plain text"), "plain text");
}

TEST_F(ReporterFixture, ReportCarriesTagsAndSanitisedContext)
{
    reporter.addBreadcrumb("nav", "open hosts", {{"token", "t"}});
    reporter.report(std::runtime_error("boom at wss://x.test/ws?ticket=1"), "home", "home.load",
                    {{"secret", "s"}, {"host_id", 3}});
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].feature, "home");
    EXPECT_EQ(reports[0].operation, "home.load");
    EXPECT_EQ(reports[0].message, "boom at wss://x.test/ws");
    // The extra parentheses keep the macro from splitting the braced map at its commas.
    EXPECT_EQ(reports[0].context, (QVariantMap{{"secret", "[redacted]"}, {"host_id", 3}}));
    ASSERT_EQ(lastBreadcrumbs.size(), 1);
    EXPECT_EQ(lastBreadcrumbs[0].data.value("token"), "[redacted]");
    EXPECT_EQ(lastBreadcrumbs[0].timestamp.timeSpec(), Qt::UTC);
}

TEST_F(ReporterFixture, EmptyContextSetsNone)
{
    reporter.report(std::runtime_error("x"), "vault", "vault.unlock");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].context.isEmpty());
}

TEST_F(ReporterFixture, HandshakeNoiseIsDroppedOnlyForDebouncedRefreshes)
{
    reporter.report(std::runtime_error("SocketException: reset"), "home", "home.debounceRefresh");
    reporter.report(std::runtime_error("HandshakeException"), "home", "home.debounceRefresh");
    EXPECT_TRUE(reports.isEmpty());
    // The same socket text under another operation, and another text under the same operation,
    // both get through, which gives the count of 2.
    reporter.report(std::runtime_error("SocketException: reset"), "home", "home.load");
    reporter.report(std::runtime_error("other failure"), "home", "home.debounceRefresh");
    EXPECT_EQ(reports.size(), 2);
}
