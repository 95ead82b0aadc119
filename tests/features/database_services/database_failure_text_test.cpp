/*
 * Runs requests that the CSV, Redis key, dialect, account and backup code refuses, and compares
 * the sentence shown for each with the expected German one. The steps are stored as functions, so
 * a refusal arises only when the loop hands its step to shownFailure, not while the table is
 * built. The steps share one German locale scope, opened before them. Some sentences carry a value
 * from the input, such as the row number, the score's member or the column type.
 */
#include "features/database_services/access/database_account_statements.h"
#include "features/database_services/backup/database_backup_service.h"
#include "features/database_services/csv/database_csv_service.h"
#include "features/database_services/dialect/database_dialect_service.h"
#include "features/database_services/redis/database_redis_key_service.h"
#include "l10n/localization_scope.h"
#include "redis_key_change.h"
#include "shown_failure.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using E = DatabaseEngine;

// Leaves the tunnel and everything else as constructed, so a case that needs more sets it on the
// returned copy.
DatabaseProfile profileOf(E engine)
{
    DatabaseProfile profile;
    profile.engine = engine;
    profile.host = QStringLiteral("db");
    profile.parameters.insert(QStringLiteral("database"), QStringLiteral("app"));
    return profile;
}

} // namespace

// What the user reads when a form of the database tools is refused, in German: the
// sentence of each failure with its arguments.
TEST(DatabaseFailureText, RefusedFormsReadInGerman)
{
    // Declared first and therefore destroyed last, so the scope covers the whole loop below.
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    DatabaseProfile tunnelled = profileOf(E::postgresql);
    tunnelled.sshTunnel = DatabaseSshTunnel{.enabled = true, .host = QStringLiteral("bastion")};
    // The inner lambda copies action and profile. It runs after this call has returned, and the
    // Redis profile is a temporary that is gone once the table is initialised, so a captured
    // reference would dangle.
    const auto command = [](DatabaseBackupAction action, const DatabaseProfile &profile) {
        return [=] { DatabaseBackupService::buildCommand(action, {}, QStringLiteral("/b"), profile); };
    };
    // CSV rows are counted with the header as row 1: in "a,b\n1,2\n1,2,3" the row with three
    // values is therefore number 3.
    const struct {
        const char *name;
        std::function<void()> step;
        QString shown;
    } cases[] = {
        {"an empty CSV file", [] { DatabaseCsvService().parse(" \n"); }, "Die CSV-Datei ist leer."},
        {"a CSV row longer than its header", [] { DatabaseCsvService().parse("a,b\n1,2\n1,2,3"); },
         "CSV-Zeile 3 hat mehr Werte, als die Kopfzeile Spalten hat."},
        {"a list that is no array", [] { DatabaseRedisKeyService().plan(creatingKey(DatabaseRedisKeyType::list, "{}")); },
         "Der Wert muss ein JSON-Array sein."},
        {"a score that is no number",
         [] { DatabaseRedisKeyService().plan(creatingKey(DatabaseRedisKeyType::sortedSet, "{\"m\": \"x\"}")); },
         "Der Score von „m“ ist keine Zahl."},
        {"a TTL of 0", [] { DatabaseRedisKeyService().plan(creatingKey(DatabaseRedisKeyType::string, "v", 0)); },
         "Die TTL muss -1 oder eine positive Zahl von Sekunden sein."},
        {"a table on Redis", [] { DatabaseDialectService(E::redis).createTableSql({{"t"}, {}}); },
         "Redis unterstützt das hier nicht."},
        {"a column type of another engine",
         [] { DatabaseDialectService(E::postgresql).addColumnSql({"t"}, {"c", "NVARCHAR2"}); },
         "Der Spaltentyp NVARCHAR2 wird für diese Datenbank nicht angeboten."},
        {"a foreign key on SQLite", [] { DatabaseDialectService(E::sqlite).addForeignKeySql({"t"}, {}); },
         "SQLite kann einen Fremdschlüssel nur durch Neuaufbau der Tabelle hinzufügen oder entfernen."},
        {"a managed SQLite account", [] { DatabaseAccountStatements(E::sqlite).drop("u", ""); },
         "SQLite hat keine eigenen Benutzerkonten und kann daher nicht als verwalteter Datenbankzugang freigegeben "
         "werden."},
        {"a backup through the tunnel", command(DatabaseBackupAction::backup, tunnelled),
         "Sicherung und Wiederherstellung können den SSH-Tunnel dieser Verbindung noch nicht nutzen."},
        {"a Redis restore", command(DatabaseBackupAction::restore, profileOf(E::redis)),
         "Für Redis ist keine sichere lokale Wiederherstellung verfügbar"},
    };
    // EXPECT_EQ lets the remaining cases run after a mismatch, and the name tells which one
    // differed.
    for (const auto &c : cases)
        EXPECT_EQ(shownFailure(c.step).toStdString(), c.shown.toStdString()) << c.name;
}
