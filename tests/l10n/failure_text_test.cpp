/*
 * Builds an AppError of each failure kind, shows it under each supported locale and compares the
 * sentence with the English one. The arguments are marker strings, so a translation that drops or
 * adds an argument shows up as a marker found in only one of the two texts. A second test fixes
 * how the peer's own words are joined to the sentence.
 */
#include "core/failure_kind.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

namespace {

// The quote marks keep a marker from matching an ordinary word of a sentence.
const QStringList kMarkers = {QStringLiteral("‹first›"), QStringLiteral("‹second›"), QStringLiteral("‹third›")};

QString sentenceIn(const QLocale &locale, FailureKind kind)
{
    // The locale has to be set before failureText runs, and the scope must still be alive while it
    // does.
    LocalizationScope scope;
    scope.setLocale(locale);
    return failureText(AppError(kind, QStringLiteral("English message for the log"), kMarkers));
}

} // namespace

// Every kind has its own sentence in every language: a kind missing from failureText's
// switch shows the English message, and an untranslated one shows the English sentence.
TEST(FailureText, EveryKindHasASentenceInEveryLanguageNamingItsArguments)
{
    const QLocale english(QLocale::English);
    // Walks the enum by number, so a kind added between Unexpected and Count is covered without a
    // change here.
    for (int value = int(FailureKind::Unexpected) + 1; value < int(FailureKind::Count); ++value) {
        const auto kind = FailureKind(value);
        const QString inEnglish = sentenceIn(english, kind);
        ASSERT_NE(inEnglish, QStringLiteral("English message for the log")) << "kind " << value << " has no sentence";
        for (const QLocale &locale : AppLocalizations::supportedLocales()) {
            const QString code = QLocale::languageToCode(locale.language());
            const QString text = sentenceIn(locale, kind);
            SCOPED_TRACE(QStringLiteral("kind %1, %2: %3").arg(value).arg(code, text).toStdString());
            EXPECT_FALSE(text.trimmed().isEmpty());
            if (code != QLatin1String("en")) {
                EXPECT_NE(text, inEnglish);
            }
            // A marker may be absent, as long as English lacks it too.
            for (const QString &marker : kMarkers)
                EXPECT_EQ(text.contains(marker), inEnglish.contains(marker)) << marker.toStdString();
        }
    }
}

TEST(FailureText, ThePeersWordsFollowTheSentenceAsTheyCame)
{
    LocalizationScope scope;
    scope.setLocale(QLocale(QLocale::German));
    const AppError refused(FailureKind::SshCouldNotConnect, QStringLiteral("Could not connect to h:22: No route to host"),
                           {QStringLiteral("h:22")}, QStringLiteral("No route to <b>host</b>"));
    EXPECT_EQ(failureText(refused), QStringLiteral("Keine Verbindung zu h:22 möglich. (No route to <b>host</b>)"));

    // Without a kind: the message, as before; a cloud out of reach: the catalogue's words.
    EXPECT_EQ(failureText(StateError(QStringLiteral("Exception: Invalid id."))), QStringLiteral("Invalid id."));
    EXPECT_EQ(failureText(NetworkError(QStringLiteral("Connection refused"))), l10n().cannotReachCloud());
}
