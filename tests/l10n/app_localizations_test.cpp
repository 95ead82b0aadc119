/*
 * Pins down how message catalogues are chosen and what they say. The AppLocalizations tests look
 * up a catalogue by QLocale, where the language decides, and compare its messages word for word in
 * several languages, including plural forms and argument order. The LocalizationScope tests cover
 * the catalogue that l10n() returns, which belongs to the newest scope alive, and Qt's default
 * locale, which follows it. That default is shared by the whole process, so the two tests about it
 * save it first and set it back at the end.
 */
#include "core/errors.h"
#include "l10n/localization_scope.h"
#include "l10n/plural_rules.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(AppLocalizations, SupportedLocalesAreLanguageCodesInTheDeclaredOrder)
{
    const QStringList declaredOrder = {"de", "en", "es", "fr", "ru", "tr", "uz", "zh"};
    QStringList codes;
    for (const QLocale &locale : AppLocalizations::supportedLocales()) {
        const QString code = QLocale::languageToCode(locale.language());
        EXPECT_TRUE(declaredOrder.contains(code)) << code.toStdString();
        codes.append(code);
        // A catalogue is named by the bare language code, without script or territory.
        EXPECT_EQ(lookupAppLocalizations(locale)->localeName, code);
    }
    // Filtering the declared order by the codes found lets a language be absent but not out of
    // place: de, en, ru would pass, while en, de would be compared with de, en and fail.
    QStringList expected = declaredOrder;
    expected.removeIf([&](const QString &code) { return !codes.contains(code); });
    EXPECT_EQ(codes, expected);
    // English has to be there because a scope falls back on it for a language without a catalogue.
    EXPECT_TRUE(codes.contains("en"));
}

TEST(AppLocalizations, SupportIsDecidedByTheLanguageCodeAlone)
{
    EXPECT_TRUE(AppLocalizations::isSupported(QLocale(QLocale::English, QLocale::India)));
    EXPECT_TRUE(AppLocalizations::isSupported(QLocale(QStringLiteral("en_GB"))));
    for (const char *code : {"pt", "uk", "iw", "he", "ja"})
        EXPECT_FALSE(AppLocalizations::isSupported(QLocale(QString::fromLatin1(code)))) << code;
    // QLocale::c() formats much like American English, but its language is C, so it has no
    // catalogue.
    EXPECT_FALSE(AppLocalizations::isSupported(QLocale::c()));
}

TEST(AppLocalizations, SimplifiedChineseWithItsScriptLoadsTheChineseCatalogue)
{
    const QLocale hans(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::AnyTerritory);
    // The Chinese catalogue may be absent, and then the lookup below would throw, so the test is
    // skipped.
    if (!AppLocalizations::isSupported(QLocale(QStringLiteral("zh"))))
        GTEST_SKIP() << "no Chinese catalogue yet";
    EXPECT_TRUE(AppLocalizations::isSupported(hans));
    EXPECT_EQ(lookupAppLocalizations(hans)->localeName, "zh");
}

TEST(AppLocalizations, LookupOfAnUnsupportedLanguageFailsWithTheLocaleInTheMessage)
{
    try {
        lookupAppLocalizations(QLocale(QStringLiteral("pt_BR")));
        FAIL() << "no error";
    } catch (const StateError &error) {
        // The message quotes the full name pt_BR, not only the language code; the text after it is
        // left open.
        EXPECT_TRUE(error.message().startsWith(
            QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"pt_BR\". ")))
            << error.message().toStdString();
    }
}

TEST(AppLocalizations, IntegersAreBareDigitsWhateverTheDefaultLocale)
{
    // A default-constructed QLocale is a copy of the current default, kept to be put back at the
    // end. The checks are EXPECT and not ASSERT, so a failed one does not skip that step.
    const QLocale previous;
    // German groups thousands with a dot, so a number formatted through the default locale would
    // read 65.535 where the messages need 65535.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto en = lookupAppLocalizations(QLocale(QLocale::English));
    EXPECT_EQ(en->enterValueRange(1, 65535), "Enter a value from 1 to 65535");
    EXPECT_EQ(en->enterMaximum(65535), "Enter 65535 or less");
    EXPECT_EQ(en->enterMaxCharacters(100), "Enter 100 characters or fewer");
    EXPECT_EQ(en->enterMaxCharacters(255), "Enter 255 characters or fewer");
    EXPECT_EQ(en->enterMinimum(-5), "Enter -5 or greater");
    EXPECT_EQ(en->rowsOption(10000), "10000 rows");
    QLocale::setDefault(previous);
}

TEST(AppLocalizations, EnglishMessagesJoinTheirPiecesAndArguments)
{
    const auto en = lookupAppLocalizations(QLocale(QLocale::English));
    EXPECT_EQ(en->appName(), "Tarvex");
    EXPECT_EQ(en->or_(), "OR");
    // An empty argument leaves the text round it unchanged, here with a trailing blank.
    EXPECT_EQ(en->failedToOpenTarget("Billing", ""), "Failed to open Billing: ");
    EXPECT_EQ(en->deleteHostConfirm(QString()), "Delete host \"\"?");
    EXPECT_EQ(en->deleteHostConfirm(QStringLiteral("a\"b")), "Delete host \"a\"b\"?");
    EXPECT_EQ(en->rowsCount(0), "0 rows");
    EXPECT_EQ(en->rowsCount(1), "1 row");
    // English looks at the whole number, so 21 is plural, though the Russian catalogue gives it
    // the singular.
    EXPECT_EQ(en->rowsCount(21), "21 rows");
    EXPECT_EQ(en->resultSummary(1, 7), "1 row • 7 ms");
    // The last argument is joined on as it is and brings its own bullet.
    EXPECT_EQ(en->resultSummaryWithAffected(3, "2", 15, en->rowLimitReached(100)),
              "3 rows • 2 affected • 15 ms • 100 row limit reached");
    EXPECT_EQ(en->historyRecordSummary(0, QVariant(qint64(4)), 0), " • 0 rows • 4 affected • 0 ms");
    EXPECT_EQ(en->scheduleExportedRows("Nightly", 2), "Nightly: exported 2 rows");
    EXPECT_EQ(en->rotateHostAccessKeySubtitle("Host", ""), "Host · rotates managed key for ");
}

TEST(LocalizationScope, SameLanguageKeepsTheCatalogueAndUnknownOnesGiveEnglish)
{
    LocalizationScope scope;
    QSignalSpy changed(&scope, &LocalizationScope::localeChanged);
    // The address is kept because an equal language is not enough: setLocale must leave the very
    // same catalogue object in place.
    const AppLocalizations *before = &l10n();

    // British English is the language already in use, and Portuguese has no catalogue and falls
    // back on English, so neither call changes anything or emits localeChanged.
    scope.setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    scope.setLocale(QLocale(QStringLiteral("pt")));
    EXPECT_EQ(&l10n(), before);
    EXPECT_EQ(l10n().localeName, "en");
    EXPECT_EQ(changed.count(), 0);
}

// Each container (or test) has its own scope; the newest one alive is what l10n() reads.
TEST(LocalizationScope, TheNewestScopeAliveIsCurrentAndTheOlderOneTakesOver)
{
    LocalizationScope app;
    app.setLocale(QLocale(QLocale::German));
    {
        LocalizationScope test;
        EXPECT_EQ(&LocalizationScope::current(), &test);
        // A new scope starts in English and does not inherit the German of the older one.
        EXPECT_EQ(l10n().localeName, "en");
    }
    EXPECT_EQ(&LocalizationScope::current(), &app);
    EXPECT_EQ(l10n().localeName, "de");
}

// Qt's own widgets (a file dialog's dates) read the default locale: it follows the current
// scope's language, and the older scope's again when a newer one ends.
TEST(LocalizationScope, QtsDefaultLocaleFollowsTheCurrentScope)
{
    const QLocale previous;
    const QDate day(2026, 12, 19);
    LocalizationScope app;
    app.setLocale(QLocale(QLocale::German));
    // The first dot comes from the pattern, the second from the German short month name.
    EXPECT_EQ(QLocale().toString(day, QStringLiteral("d. MMM yyyy")), QStringLiteral("19. Dez. 2026"));
    {
        LocalizationScope test;
        test.setLocale(QLocale(QLocale::French));
        EXPECT_EQ(QLocale().language(), QLocale::French);
    }
    EXPECT_EQ(QLocale().language(), QLocale::German);
    app.setLocale(QLocale(QLocale::English));
    EXPECT_EQ(QLocale().toString(day, QStringLiteral("d MMM yyyy")), QStringLiteral("19 Dec 2026"));
    QLocale::setDefault(previous);
}

namespace {
// The smallest count of a category's form: 1 for one, the first count from 2 to 9 in
// the category, and 2 (the other form) for a category no such count has (a million).
qint64 firstCountOf(const QString &language, PluralCategory category)
{
    if (category == PluralCategory::One)
        return 1;
    // In Russian, for example, 2 to 4 are "few", so the search for "many" stops at 5.
    for (qint64 count = 2; count < 10; ++count) {
        if (pluralCategory(language, count) == category)
            return count;
    }
    return 2;
}
} // namespace

// Every catalogue: 0 and 1 take their own forms, every other count shows its bare
// digits in the form of its category (Russian 21 and 101 in "one", 22 in "few").
TEST(AppLocalizations, CountedMessagesPickTheFormOfTheLanguagesRule)
{
    for (const QLocale &locale : AppLocalizations::supportedLocales()) {
        const auto catalogue = lookupAppLocalizations(locale);
        const QString &name = catalogue->localeName;
        EXPECT_NE(catalogue->rowsCount(0), catalogue->rowsCount(2)) << name.toStdString();
        EXPECT_NE(catalogue->rowsCount(1), catalogue->rowsCount(2)) << name.toStdString();
        // The counts from 1000 up would fail the digit check if a catalogue grouped its thousands.
        for (qint64 count : {2, 5, 11, 21, 22, 101, 1000, 65535, 1000000}) {
            const QString digits = QString::number(count);
            const qint64 first = firstCountOf(name, pluralCategory(name, count));
            // A copy that replace() changes in place below, so the check for the digits has to
            // come first.
            QString text = catalogue->rowsCount(count);
            EXPECT_TRUE(text.contains(digits)) << name.toStdString() << " " << count;
            // Swapping the count for the first count of its category must give that count's
            // message. In Russian 21 is in "one", so "21 строка" turns into "1 строка"; 11 is in
            // "many", whose first count is 5, so "11 строк" turns into "5 строк".
            EXPECT_EQ(text.replace(digits, QString::number(first)), catalogue->rowsCount(first))
                << name.toStdString() << " " << count;
        }
    }
}

// Russian nouns and participles agree with the count's last digits: 1, 21, 101 take
// the singular, 2-4 and 22-24 the genitive singular, 0, 5-20, 25 and 111 the genitive plural.
TEST(AppLocalizations, RussianCountsTakeTheFormOfTheirLastDigits)
{
    // Holds the text expected for a count on its own and in a sentence whose participle has to
    // agree with it too.
    struct Row {
        qint64 count;
        const char16_t *rows;
        const char16_t *staged;
    };
    // 11, 12 and 111 end in 1 or 2 and still take the genitive plural, so a rule that read only
    // the last digit would fail on them.
    const Row rows[] = {
        {0, u"0 строк", u"0 строк подготовлено к импорту"},
        {1, u"1 строка", u"1 строка подготовлена к импорту"},
        {2, u"2 строки", u"2 строки подготовлены к импорту"},
        {4, u"4 строки", u"4 строки подготовлены к импорту"},
        {5, u"5 строк", u"5 строк подготовлено к импорту"},
        {11, u"11 строк", u"11 строк подготовлено к импорту"},
        {12, u"12 строк", u"12 строк подготовлено к импорту"},
        {21, u"21 строка", u"21 строка подготовлена к импорту"},
        {22, u"22 строки", u"22 строки подготовлены к импорту"},
        {25, u"25 строк", u"25 строк подготовлено к импорту"},
        {101, u"101 строка", u"101 строка подготовлена к импорту"},
        {111, u"111 строк", u"111 строк подготовлено к импорту"},
    };
    const auto ru = lookupAppLocalizations(QLocale(QLocale::Russian));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.count);
        EXPECT_EQ(ru->rowsCount(row.count), QString::fromUtf16(row.rows));
        EXPECT_EQ(ru->rowsStagedForImport(row.count), QString::fromUtf16(row.staged));
        // The count follows a colon, so the noun keeps the form it has in rowsCount.
        EXPECT_EQ(ru->exportedRows(row.count), QStringLiteral("Экспортировано: ") + QString::fromUtf16(row.rows));
    }
}

// Each running state of a transaction has its own text; the plain-word form stays.
TEST(AppLocalizations, TransactionProgressStatesReadAsSentences)
{
    struct Row {
        QLocale::Language language;
        const char16_t *starting;
        const char16_t *committing;
        const char16_t *rollingBack;
    };
    const Row rows[] = {
        {QLocale::English, u"Starting transaction…", u"Committing transaction…", u"Rolling back transaction…"},
        {QLocale::German, u"Transaktion wird gestartet…", u"Transaktion wird festgeschrieben…",
         u"Transaktion wird zurückgesetzt…"},
        {QLocale::Russian, u"Запуск транзакции…", u"Фиксация транзакции…", u"Откат транзакции…"},
    };
    for (const Row &row : rows) {
        // Inside the loop this name hides the global l10n(), so the texts come from the looked-up
        // language and not from the current scope.
        const auto l10n = lookupAppLocalizations(QLocale(row.language));
        SCOPED_TRACE(l10n->localeName.toStdString());
        EXPECT_EQ(l10n->startingTransaction(), QString::fromUtf16(row.starting));
        EXPECT_EQ(l10n->committingTransaction(), QString::fromUtf16(row.committing));
        EXPECT_EQ(l10n->rollingBackTransaction(), QString::fromUtf16(row.rollingBack));
    }
    const auto en = lookupAppLocalizations(QLocale(QLocale::English));
    EXPECT_EQ(en->transactionInProgress(QStringLiteral("Commit")), "Commit transaction…");
}

TEST(AppLocalizations, GermanPlacesArgumentsWhereItsSentencesNeedThem)
{
    // An assert, since the lookup below would throw without a German catalogue. Austrian and Swiss
    // German share the one named de.
    ASSERT_TRUE(AppLocalizations::isSupported(QLocale(QLocale::German, QLocale::Austria)));
    const auto de = lookupAppLocalizations(QLocale(QStringLiteral("de_CH")));
    EXPECT_EQ(de->localeName, "de");
    EXPECT_EQ(de->appName(), "Tarvex");
    EXPECT_EQ(de->couldNotOpenPath("/etc/hosts"), "/etc/hosts konnte nicht geöffnet werden");
    // The target opens the sentence here, while the English text puts it after "Failed to open".
    EXPECT_EQ(de->failedToOpenTarget("Portal", "timeout"), "Portal konnte nicht geöffnet werden: timeout");
    EXPECT_EQ(de->enterValueRange(1, 65535), "Geben Sie einen Wert von 1 bis 65535 ein");
    EXPECT_EQ(de->deleteRemoteDesktopConfirm("RDP", QStringLiteral("Büro")), "RDP \"Büro\" löschen?");
    EXPECT_EQ(de->couldNotRenameFile("a.txt", "EPERM"), "a.txt konnte nicht umbenannt werden: EPERM");
    // RESET stays untranslated in German, Russian and Chinese alike, as it is the word the user
    // has to type.
    EXPECT_EQ(de->typeResetToConfirm(), "Geben Sie RESET ein, um zu bestätigen.");
    // The message takes an argument but does not show it; the Russian one does the same.
    EXPECT_EQ(de->runningPlan("SET key"), "Plan ausführen");
    EXPECT_EQ(de->rowsCount(1), "1 Zeile");
    EXPECT_EQ(de->rowsCount(21), "21 Zeilen");
    EXPECT_EQ(de->scheduleExportedRows("Nightly", 0), "Nightly: exportiert 0 Zeilen");
}

TEST(AppLocalizations, RussianOneFormShowsTheCountAndArgumentsFollowItsGrammar)
{
    const auto ru = lookupAppLocalizations(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(ru->localeName, "ru");
    EXPECT_EQ(ru->rowsCount(0), "0 строк");
    EXPECT_EQ(ru->rowsCount(1), "1 строка");
    EXPECT_EQ(ru->rowsCount(21), "21 строка");
    EXPECT_EQ(ru->rowsCount(22), "22 строки");
    EXPECT_EQ(ru->rowsCount(111), "111 строк");
    // An empty note adds nothing, so the summary ends at the unit.
    EXPECT_EQ(ru->resultSummaryWithAffected(101, "3", 15, QString()), "101 строка • изменено 3 • 15 мс");
    EXPECT_EQ(ru->queryCompletedSummary("0", 0), "Запрос выполнен • Затронуто 0 • 0 мс");
    EXPECT_EQ(ru->couldNotRenameFile("a.txt", "EPERM"), "Не удалось переименовать a.txt: EPERM.");
    // The count stands in brackets here and after a colon in cannotDeleteProjectWithMembers, so
    // the noun does not have to agree with it.
    EXPECT_EQ(ru->deleteSelectedItemsConfirm(3), "Удалить выбранные элементы (3)?");
    EXPECT_EQ(ru->leaveProject("Ops"), "Покинуть проект «Ops»?");
    EXPECT_EQ(ru->cannotDeleteProjectWithMembers("Ops", 2),
              "Нельзя удалить проект \"Ops\". Сначала удалите всех участников: 2.");
    EXPECT_EQ(ru->runningPlan("SET key"), "Выполнение плана");
    EXPECT_EQ(ru->typeResetToConfirm(), "Введите RESET для подтверждения.");
}

TEST(AppLocalizations, ChineseUsesFullWidthMarksAndItsOwnArgumentOrder)
{
    const auto zh = lookupAppLocalizations(QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China));
    EXPECT_EQ(zh->localeName, "zh");
    // Chinese nouns do not change with the count, so 1 and 21 differ only in the digits.
    EXPECT_EQ(zh->rowsCount(1), "1 行");
    EXPECT_EQ(zh->rowsCount(21), "21 行");
    EXPECT_EQ(zh->typeResetToConfirm(), "输入 RESET 以确认。");
    EXPECT_EQ(zh->accessToHostAdded("db1"), "已添加对“db1”的访问权限。");
    // The full-width colon takes no blank after it, so an empty error leaves none behind, unlike
    // in the English text.
    EXPECT_EQ(zh->failedToOpenTarget("Portal", ""), "无法打开 Portal：");
    // The call passes the database and then the dump, while the sentence names the dump first.
    EXPECT_EQ(zh->restoreDatabaseConfirm("shop", "a.dump"), "从 a.dump 恢复“shop”？现有的对象和数据可以被替换。");
    EXPECT_EQ(zh->completedStatements(2, 5), "已完成 2 条语句（共 5 条）");
    EXPECT_EQ(zh->runningStatementProgress(2, 5), "正在运行第 2 / 5 条…");
    EXPECT_EQ(zh->deleteRemoteDesktopConfirm("VNC", QStringLiteral("Lab")), "删除 VNC “Lab”？");
    EXPECT_EQ(zh->rotateHostAccessKeySubtitle("web", "ops"), "web · 为 ops 轮换托管密钥");
    // The blank before the detail belongs to the message and stays when the detail is empty.
    EXPECT_EQ(zh->couldNotRemoveAccess(""), "无法删除访问权限。 ");
    EXPECT_EQ(zh->elapsedMilliseconds(0), "0 毫秒");
    EXPECT_EQ(zh->transactionInProgress(zh->commitTransaction()), "提交事务…");
}

// The row-limit note joins straight onto the summary, so every language's note
// brings its own " • " and the summary ends at the unit when there is no note.
TEST(AppLocalizations, RowLimitNoteFollowsTheSummaryWithOneBlankEachSideOfItsBullet)
{
    for (const QLocale &locale : AppLocalizations::supportedLocales()) {
        const auto l10n = lookupAppLocalizations(locale);
        SCOPED_TRACE(l10n->localeName.toStdString());
        const QString note = l10n->rowLimitReached(100);
        const QString bare = l10n->resultSummaryWithAffected(3, QStringLiteral("2"), 15, QString());
        // Positions 0 to 2 hold the blank, the bullet and the blank, so position 3 is the first
        // character of the text; another blank there would show as a double gap.
        EXPECT_TRUE(note.startsWith(QStringLiteral(" • ")) && !note.at(3).isSpace()) << note.toStdString();
        // Russian writes the unit as мс, so both spellings are accepted.
        EXPECT_TRUE(bare.endsWith(QStringLiteral("15 ms")) || bare.endsWith(QStringLiteral("15 мс")))
            << bare.toStdString();
        EXPECT_EQ(l10n->resultSummaryWithAffected(3, QStringLiteral("2"), 15, note), bare + note);
    }
}
