#include "l10n/app_localizations_ext.h"

#include <gtest/gtest.h>

// Turkish puts many arguments first and closes with the verb; a suffix after an
// argument only where its apostrophe form reads for any address.
TEST(TurkishCatalogue, ArgumentsOpenTheSentenceWhereTurkishNeedsThem)
{
    const auto tr = lookupAppLocalizations(QLocale(QStringLiteral("tr_TR")));
    EXPECT_EQ(tr->localeName, "tr");
    EXPECT_EQ(tr->enterCodeSentToEmail(QStringLiteral("ops@example.com")),
              "ops@example.com'ye gönderdiğimiz 6 haneli kodu girin.");
    EXPECT_EQ(tr->accessToHostAdded(QStringLiteral("web-1")), "\"web-1\" erişimi eklendi.");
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
    EXPECT_EQ(tr->runningStatementProgress(2, 5), "2 / 5 çalıştırılıyor…");
    EXPECT_EQ(tr->createObject(QStringLiteral("view")), "view oluştur");
    EXPECT_EQ(tr->runningSchedule(QStringLiteral("Nightly")), "Nightly çalıştırılıyor…");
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
    EXPECT_EQ(tr->rowsCount(21), "21 satır");
    EXPECT_EQ(tr->returnedRowsAffected(1, QStringLiteral("0")), "1 satır döndü; etkilenen 0.");
    EXPECT_EQ(tr->exportedRows(2), "2 satır dışa aktarıldı");
    EXPECT_EQ(tr->runningPlan(QStringLiteral("SET key")), "Plan çalıştırılıyor");
}
