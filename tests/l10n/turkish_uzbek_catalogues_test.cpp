/*
 * Compares finished Turkish and Uzbek sentences with the exact text expected, covering where
 * arguments stand, which quote marks surround them and how counts are worded. Both languages keep
 * the noun unchanged after a number, so the count tests use 0, 1 and 21 to show that no other noun
 * form slips in. The last test works on word stems instead, because there the choice of verb
 * matters more than the whole sentence.
 */
#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

// Turkish puts many arguments first and closes with the verb; a suffix after an
// argument only where its apostrophe form reads for any address.
TEST(TurkishCatalogue, ArgumentsOpenTheSentenceWhereTurkishNeedsThem)
{
    const auto tr = lookupAppLocalizations(QLocale(QStringLiteral("tr_TR")));
    EXPECT_EQ(tr->localeName, "tr");
    // The suffix after the apostrophe is fixed text in the catalogue; it is not fitted to the
    // ending of the address.
    EXPECT_EQ(tr->enterCodeSentToEmail(QStringLiteral("ops@example.com")),
              "ops@example.com'ye gönderdiğimiz 6 haneli kodu girin.");
    EXPECT_EQ(tr->accessToHostAdded(QStringLiteral("web-1")), "\"web-1\" erişimi eklendi.");
    // The kind is a catalogue word of its own, so the sentence is put together from two Turkish
    // texts.
    EXPECT_EQ(tr->accessToKindAdded(tr->keyResource(), QStringLiteral("deploy")),
              "anahtar \"deploy\" erişimi eklendi.");
    EXPECT_EQ(tr->enterValueRange(1, 65535), "1 ile 65535 arasında bir değer girin");
    EXPECT_EQ(tr->connectedToHost(QStringLiteral("web-1")), "web-1 bağlantısı kuruldu");
    EXPECT_EQ(tr->deleteHostConfirm(QStringLiteral("web-1")), "\"web-1\" ana bilgisayarı silinsin mi?");
    EXPECT_EQ(tr->confirmRunSnippet(QStringLiteral("uptime")), "“uptime” kod parçacığı çalıştırılsın mı?");
    EXPECT_EQ(tr->copyFileAction(QStringLiteral("a.txt")), "a.txt kopyala");
    EXPECT_EQ(tr->installClient(QStringLiteral("FreeRDP")), "FreeRDP yükle");
    EXPECT_EQ(tr->stopMonitoringHostConfirm(QStringLiteral("db-1")), "db-1 izleme durdurulsun mu?");
    EXPECT_EQ(tr->deleteDatabaseConfirm(QStringLiteral("crm")), "\"crm\" veritabanı silinsin mi?");
    // The current statement comes first and the total second: 2 and 5 give "2 / 5".
    EXPECT_EQ(tr->runningStatementProgress(2, 5), "2 / 5 çalıştırılıyor…");
    EXPECT_EQ(tr->createObject(QStringLiteral("view")), "view oluştur");
    EXPECT_EQ(tr->runningSchedule(QStringLiteral("Nightly")), "Nightly çalıştırılıyor…");
    // The bracketed ending is part of the expected text and stays the same for any count.
    EXPECT_EQ(tr->cannotDeleteProjectWithMembers(QStringLiteral("Ops"), 3),
              "\"Ops\" projesi silinemez. Önce 3 üye(yi) kaldırın.");
    EXPECT_EQ(tr->editProtocolAccess(QStringLiteral("RDP")), "RDP Erişimini Düzenle");
    EXPECT_EQ(tr->rotateHostAccessKeySubtitle(QStringLiteral("web-1"), QStringLiteral("deploy")),
              "web-1 · deploy için yönetilen anahtarı döndürür");
    EXPECT_EQ(tr->typeResetToConfirm(), "Onaylamak için RESET yazın.");
}

TEST(TurkishCatalogue, CountsKeepOneNounAndTheVerbFollowsThem)
{
    const auto tr = lookupAppLocalizations(QLocale(QLocale::Turkish));
    EXPECT_EQ(tr->rowsCount(0), "0 satır");
    EXPECT_EQ(tr->rowsCount(1), "1 satır");
    // 21 would show a rule that goes by the last digit, as Russian does; Turkish keeps "satır".
    EXPECT_EQ(tr->rowsCount(21), "21 satır");
    // The affected count comes as text and stands at the end, so it needs no plural form of its
    // own.
    EXPECT_EQ(tr->returnedRowsAffected(1, QStringLiteral("0")), "1 satır döndü; etkilenen 0.");
    EXPECT_EQ(tr->exportedRows(2), "2 satır dışa aktarıldı");
    // The statement passed in does not appear in the Turkish text.
    EXPECT_EQ(tr->runningPlan(QStringLiteral("SET key")), "Plan çalıştırılıyor");
}

// Uzbek writes oʻ and gʻ with ‘, the glottal stop with ’, and quotes some
// arguments with “ ”; counts keep one noun with the verb after them.
TEST(UzbekCatalogue, ArgumentsQuotesAndCountsTakeTheUzbekForm)
{
    const auto uz = lookupAppLocalizations(QLocale(QLocale::Uzbek));
    EXPECT_EQ(uz->localeName, "uz");
    EXPECT_EQ(uz->ok(), "OK");
    EXPECT_EQ(uz->setUpHostAccessSubtitle(QStringLiteral("web-1"), QStringLiteral("deploy")),
              "web-1 · deploy yaratadi va boshqariladigan SSH kalitini o‘rnatadi");
    // The row count is a number and the affected count a text; here too the second stands last.
    EXPECT_EQ(uz->returnedRowsAffected(2, QStringLiteral("1")), "2 qator qaytdi; ta’sirlangan 1.");
    EXPECT_EQ(uz->exportedRows(1), "1 qator eksport qilindi");
    EXPECT_EQ(uz->rowsCount(0), "0 qator");
    EXPECT_EQ(uz->rowsCount(21), "21 qator");
    EXPECT_EQ(uz->runningPlan(QStringLiteral("SET key")), "Reja bajarilmoqda");
    // Item and tab names take curly quotes, while the host name two lines down takes straight
    // ones; the expected strings keep that difference.
    EXPECT_EQ(uz->deleteNamedItemConfirm(QStringLiteral("top")), "“top” o‘chirilsinmi?");
    EXPECT_EQ(uz->deleteTabMessage(QStringLiteral("logs")), "“logs” varag‘i o‘chirilsinmi?");
    EXPECT_EQ(uz->deleteHostConfirm(QStringLiteral("web-1")), "\"web-1\" xosti o‘chirilsinmi?");
    EXPECT_EQ(uz->deleteSelectedItemsConfirm(3), "3 ta tanlangan element o‘chirilsinmi?");
    EXPECT_EQ(uz->enterValueRange(1, 65535), "1 – 65535 oralig‘ida qiymat kiriting");
    EXPECT_EQ(uz->reconnectProvider(QStringLiteral("OpenAI")), "OpenAI bilan qayta ulanish");
    // For the longer texts only the parts that must survive translation are checked: the user@host
    // pattern, the file name and the product name at the start.
    EXPECT_TRUE(uz->principalUserHost().endsWith("(user@host)"));
    EXPECT_TRUE(uz->accessNeedsRepairDescription().contains("authorized_keys"));
    EXPECT_TRUE(uz->accessNeedsRepairDescription().startsWith("Tarvex "));
}

// Resetting the vault wipes it, so it must not read as restoring ("tiklash") it.
TEST(UzbekCatalogue, ResetAndRestoreAreDifferentWords)
{
    const auto uz = lookupAppLocalizations(QLocale(QLocale::Uzbek));
    // Covers buttons, titles and progress texts, so the check looks for the stem "asliga qaytar"
    // and leaves the endings free.
    for (const QString &reset : {uz->reset(), uz->resetEncryptedVault(), uz->resettingVault(), uz->resetAccountVault(),
                                 uz->resetConflictPolicy()}) {
        EXPECT_TRUE(reset.contains(QStringLiteral("asliga qaytar"), Qt::CaseInsensitive)) << reset.toStdString();
        // "tikla" is the stem of "tiklash", so an inflected form of the restoring verb is caught
        // as well.
        EXPECT_FALSE(reset.contains(QStringLiteral("tikla"), Qt::CaseInsensitive)) << reset.toStdString();
    }
    EXPECT_EQ(uz->resetEncryptedVault(), "Shifrlangan seyf asliga qaytarilsinmi?");
    // The reverse check: the restore texts do have to use that stem, which keeps the two actions
    // apart from both sides.
    for (const QString &restore : {uz->restore(), uz->restoreDatabase(), uz->restoringDatabase()})
        EXPECT_TRUE(restore.contains(QStringLiteral("tikla"), Qt::CaseInsensitive)) << restore.toStdString();
}
