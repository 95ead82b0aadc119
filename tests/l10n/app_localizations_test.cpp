#include "core/errors.h"
#include "l10n/app_localizations_ext.h"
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
        EXPECT_EQ(lookupAppLocalizations(locale)->localeName, code);
    }
    QStringList expected = declaredOrder;
    expected.removeIf([&](const QString &code) { return !codes.contains(code); });
    EXPECT_EQ(codes, expected);
    EXPECT_TRUE(codes.contains("en"));
}

TEST(AppLocalizations, SupportIsDecidedByTheLanguageCodeAlone)
{
    EXPECT_TRUE(AppLocalizations::isSupported(QLocale(QLocale::English, QLocale::India)));
    EXPECT_TRUE(AppLocalizations::isSupported(QLocale(QStringLiteral("en_GB"))));
    for (const char *code : {"pt", "uk", "iw", "he", "ja"})
        EXPECT_FALSE(AppLocalizations::isSupported(QLocale(QString::fromLatin1(code)))) << code;
    EXPECT_FALSE(AppLocalizations::isSupported(QLocale::c()));
}

TEST(AppLocalizations, SimplifiedChineseWithItsScriptLoadsTheChineseCatalogue)
{
    const QLocale hans(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::AnyTerritory);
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
        EXPECT_TRUE(error.message().startsWith(
            QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"pt_BR\". ")))
            << error.message().toStdString();
    }
}

TEST(AppLocalizations, IntegersAreBareDigitsWhateverTheDefaultLocale)
{
    const QLocale previous;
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
    EXPECT_EQ(en->failedToOpenTarget("Billing", ""), "Failed to open Billing: ");
    EXPECT_EQ(en->deleteHostConfirm(QString()), "Delete host \"\"?");
    EXPECT_EQ(en->deleteHostConfirm(QStringLiteral("a\"b")), "Delete host \"a\"b\"?");
    EXPECT_EQ(en->rowsCount(0), "0 rows");
    EXPECT_EQ(en->rowsCount(1), "1 row");
    EXPECT_EQ(en->rowsCount(21), "21 rows");
    EXPECT_EQ(en->resultSummary(1, 7), "1 row • 7 ms");
    EXPECT_EQ(en->resultSummaryWithAffected(3, "2", 15, en->rowLimitReached(100)),
              "3 rows • 2 affected • 15 ms • 100 row limit reached");
    EXPECT_EQ(en->historyRecordSummary(0, QVariant(qint64(4)), 0), " • 0 rows • 4 affected • 0 ms");
    EXPECT_EQ(en->scheduleExportedRows("Nightly", 2), "Nightly: exported 2 rows");
    EXPECT_EQ(en->rotateHostAccessKeySubtitle("Host", ""), "Host · rotates managed key for ");
}

TEST(LocalizationScope, SameLanguageKeepsTheCatalogueAndUnknownOnesGiveEnglish)
{
    LocalizationScope &scope = LocalizationScope::instance();
    scope.setLocale(QLocale(QLocale::English));
    QSignalSpy changed(&scope, &LocalizationScope::localeChanged);
    const AppLocalizations *before = &l10n();

    scope.setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    scope.setLocale(QLocale(QStringLiteral("pt")));
    EXPECT_EQ(&l10n(), before);
    EXPECT_EQ(l10n().localeName, "en");
    EXPECT_EQ(changed.count(), 0);
}

// Every catalogue: 0 and 1 take their own forms, every other count shows its bare
// digits in the form the language's rule picks (Russian 21 and 101 in "one").
TEST(AppLocalizations, CountedMessagesPickTheFormOfTheLanguagesRule)
{
    for (const QLocale &locale : AppLocalizations::supportedLocales()) {
        const auto catalogue = lookupAppLocalizations(locale);
        const QString &name = catalogue->localeName;
        EXPECT_NE(catalogue->rowsCount(0), catalogue->rowsCount(2)) << name.toStdString();
        EXPECT_NE(catalogue->rowsCount(1), catalogue->rowsCount(2)) << name.toStdString();
        for (qint64 count : {2, 11, 21, 101, 1000, 65535}) {
            const QString digits = QString::number(count);
            const bool one = pluralCategory(name, count) == PluralCategory::One;
            QString text = catalogue->rowsCount(count);
            EXPECT_TRUE(text.contains(digits)) << name.toStdString() << " " << count;
            EXPECT_EQ(text.replace(digits, one ? "1" : "2"), catalogue->rowsCount(one ? 1 : 2))
                << name.toStdString() << " " << count;
        }
    }
}

TEST(AppLocalizations, GermanPlacesArgumentsWhereItsSentencesNeedThem)
{
    ASSERT_TRUE(AppLocalizations::isSupported(QLocale(QLocale::German, QLocale::Austria)));
    const auto de = lookupAppLocalizations(QLocale(QStringLiteral("de_CH")));
    EXPECT_EQ(de->localeName, "de");
    EXPECT_EQ(de->appName(), "Tarvex");
    EXPECT_EQ(de->couldNotOpenPath("/etc/hosts"), "/etc/hosts konnte nicht geöffnet werden");
    EXPECT_EQ(de->failedToOpenTarget("Portal", "timeout"), "Portal konnte nicht geöffnet werden: timeout");
    EXPECT_EQ(de->enterValueRange(1, 65535), "Geben Sie einen Wert von 1 bis 65535 ein");
    EXPECT_EQ(de->deleteRemoteDesktopConfirm("RDP", QStringLiteral("Büro")), "RDP \"Büro\" löschen?");
    EXPECT_EQ(de->couldNotRenameFile("a.txt", "EPERM"), "a.txt konnte nicht umbenannt werden: EPERM");
    EXPECT_EQ(de->typeResetToConfirm(), "Geben Sie RESET ein, um zu bestätigen.");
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
    EXPECT_EQ(ru->rowsCount(22), "22 строк");
    EXPECT_EQ(ru->rowsCount(111), "111 строк");
    EXPECT_EQ(ru->resultSummaryWithAffected(101, "3", 15, QString()), "101 строка • изменено 3 • 15 мс");
    EXPECT_EQ(ru->queryCompletedSummary("0", 0), "Запрос выполнен • Затронуто 0 • 0 мс");
    EXPECT_EQ(ru->couldNotRenameFile("a.txt", "EPERM"), "Не удалось переименовать a.txt: EPERM.");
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
    EXPECT_EQ(zh->rowsCount(1), "1 行");
    EXPECT_EQ(zh->rowsCount(21), "21 行");
    EXPECT_EQ(zh->typeResetToConfirm(), "输入 RESET 以确认。");
    EXPECT_EQ(zh->accessToHostAdded("db1"), "已添加对“db1”的访问权限。");
    EXPECT_EQ(zh->failedToOpenTarget("Portal", ""), "无法打开 Portal：");
    EXPECT_EQ(zh->restoreDatabaseConfirm("shop", "a.dump"), "从 a.dump 恢复“shop”？现有的对象和数据可以被替换。");
    EXPECT_EQ(zh->completedStatements(2, 5), "已完成 2 条语句（共 5 条）");
    EXPECT_EQ(zh->runningStatementProgress(2, 5), "正在运行第 2 / 5 条…");
    EXPECT_EQ(zh->deleteRemoteDesktopConfirm("VNC", QStringLiteral("Lab")), "删除 VNC “Lab”？");
    EXPECT_EQ(zh->rotateHostAccessKeySubtitle("web", "ops"), "web · 为 ops 轮换托管密钥");
    EXPECT_EQ(zh->couldNotRemoveAccess(""), "无法删除访问权限。 ");
    EXPECT_EQ(zh->elapsedMilliseconds(0), "0 毫秒");
    EXPECT_EQ(zh->transactionInProgress(zh->commitTransaction()), "提交 事务...");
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
        EXPECT_TRUE(note.startsWith(QStringLiteral(" • ")) && !note.at(3).isSpace()) << note.toStdString();
        EXPECT_TRUE(bare.endsWith(QStringLiteral("15 ms")) || bare.endsWith(QStringLiteral("15 мс")))
            << bare.toStdString();
        EXPECT_EQ(l10n->resultSummaryWithAffected(3, QStringLiteral("2"), 15, note), bare + note);
    }
}
