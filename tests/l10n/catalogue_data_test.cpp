/*
 * Runs the language-file checker as a child process and compares its exit code and complaints with
 * what each data folder should give. The real catalogue must pass with code 0, while the two
 * fixture folders must fail with code 1 and exactly the listed complaints. Interpreter, checker
 * script and folders come in as macros, which the build has to define as string literals.
 */
#include <QProcess>
#include <gtest/gtest.h>

namespace {
struct CheckResult {
    int exitCode;
    QStringList errors;
};

// Runs the build's own checker of the language files over a data folder.
CheckResult checkCatalogueData(const QString &dataDir)
{
    QProcess checker;
    checker.start(QStringLiteral(TARVEX_PYTHON),
                  {QStringLiteral(TARVEX_L10N_GENERATOR), QStringLiteral("--data"), dataDir, QStringLiteral("--check")});
    // ASSERT_ cannot be used in a function that returns a value, so a failed start or a run past
    // 60 seconds is recorded and the code goes on.
    EXPECT_TRUE(checker.waitForFinished(60000));
    QString errors = QString::fromUtf8(checker.readAllStandardError());
    // Cut from every line, so a complaint starts at its file name, as in "de.json: missing key
    // title".
    errors.remove(QStringLiteral("message catalogue: "));
    return {checker.exitCode(), errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
}
} // namespace

TEST(CatalogueData, EveryLanguageHasEveryMessageWithTheSameArguments)
{
    const CheckResult result = checkCatalogueData(QStringLiteral(TARVEX_L10N_DATA_DIR));
    EXPECT_EQ(result.exitCode, 0) << result.errors.join(QLatin1Char('\n')).toStdString();
}

TEST(CatalogueData, CheckerNamesEveryFaultOfALanguageFile)
{
    const CheckResult result = checkCatalogueData(QStringLiteral(TARVEX_L10N_FIXTURES_DIR "/broken"));
    EXPECT_EQ(result.exitCode, 1);
    // The lists are compared item by item: an extra complaint or another order fails too.
    EXPECT_EQ(result.errors, QStringList({
                                 QStringLiteral("de.json: missing key title"),
                                 QStringLiteral("de.json: key extra is not in en.json"),
                                 QStringLiteral("de.json: couldNotOpen: unknown argument {pfad}"),
                                 QStringLiteral("de.json: range: argument {minimum} must be used exactly once (found 2)"),
                                 QStringLiteral("de.json: rows: needs the plural forms zero, one and other; one is missing"),
                             }));
}

// Each language's counted messages give a form for every category of its rule and
// none for a category it lacks.
TEST(CatalogueData, CheckerRefusesPluralFormsThatDoNotMatchTheLanguagesRule)
{
    const CheckResult result = checkCatalogueData(QStringLiteral(TARVEX_L10N_FIXTURES_DIR "/plural_categories"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors,
              QStringList({
                  QStringLiteral("ru.json: rows: needs the plural forms zero, one, few, many and other; few is missing"),
                  QStringLiteral("zh.json: rows: needs the plural forms zero, one and other; few is not among them"),
              }));
}
