/*
 * Checks the rules that turn a snippet's loosely written os value into linux, windows, macos or
 * all, and then use it to label, match and sort snippets.
 */
#include "inventory/snippet.h"
#include "l10n/localization_scope.h"

#include <QJsonArray>
#include <gtest/gtest.h>

// The snippet for every system is named in the user's language; the systems keep their names.
TEST(SnippetOs, TheEverySystemLabelReadsInTheUsersLanguage)
{
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    EXPECT_EQ(snippet_os::label(std::nullopt), QStringLiteral("Alle Systeme"));
    EXPECT_EQ(snippet_os::label(QStringLiteral("linux")), QStringLiteral("Linux"));
}

TEST(SnippetOs, NormalisesMatchesAndSorts)
{
    EXPECT_EQ(snippet_os::normalize(" Ubuntu"), "linux");
    EXPECT_EQ(snippet_os::normalize("Windows_Server"), "windows");
    EXPECT_EQ(snippet_os::normalize("OSX"), "macos");
    for (const auto &other : {std::optional<QString>("freebsd"), std::optional<QString>("any"),
                              std::optional<QString>(""), std::optional<QString>()})
        EXPECT_EQ(snippet_os::normalize(other), "all");
    // A value of the wrong JSON type falls back to a default here: the number 5 reads as all, and
    // the text "true" leaves the confirmation off.
    EXPECT_EQ(Snippet::fromJson({{"id", 1}, {"os", 5}}).os, "all");
    EXPECT_FALSE(Snippet::fromJson({{"id", 1}, {"confirm_before_run", "true"}}).confirmBeforeRun);

    EXPECT_TRUE(snippet_os::matchesHost("all", std::nullopt));
    EXPECT_FALSE(snippet_os::matchesHost("linux", std::nullopt));
    // Both spellings are normalised before the comparison, so darwin and macOS meet as macos.
    EXPECT_TRUE(snippet_os::matchesHost("darwin", "macOS"));
    EXPECT_FALSE(snippet_os::matchesHost("windows", "linux"));

    const auto snippet = [](qint64 id, const QString &name, const QString &os) {
        return Snippet::fromJson({{"id", id}, {"name", name}, {"os", os}});
    };
    QList<Snippet> list{snippet(1, "Beta", "linux"), snippet(2, "zeta", "macos"), snippet(3, "alpha", "linux")};
    std::sort(list.begin(), list.end(), snippetLess);
    // zeta comes ahead of alpha, so the os is compared before the name, with macos ahead of linux.
    EXPECT_EQ(list[0].id, 2);
    EXPECT_EQ(list[1].id, 3) << "names compare without case";
}
