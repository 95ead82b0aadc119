/*
 * Checks the rules behind the grant dialogs and cards as tables, without opening a window: role
 * defaults, flag toggles, summaries, card texts, error messages and the audit list. Most tests
 * list inputs with the expected result and run one function over them, printing the input on a
 * failure. Permission maps are built by flags() and read back by onFlags(), both of which follow
 * permissionFlags(). The last tests switch the language through a LocalizationScope, and texts
 * have to be made after that switch to come out in German.
 */
#include "cloud/api_exception.h"
#include "core/errors.h"
#include "features/database_grants/database_audit_records.h"
#include "features/database_grants/database_grant_actions.h"
#include "features/database_grants/database_grant_card.h"
#include "features/database_grants/database_grant_permissions.h"
#include "features/database_grants/database_grant_texts.h"
#include "features/projects/grant_failures.h"
#include "l10n/localization_scope.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace database_grants;

namespace {

// Writes all the known flags as false first and then overwrites the named ones, so the map is
// complete like a saved one. A misspelled name would not fail here: it would be added as an extra
// key that onFlags() does not report.
QJsonObject flags(std::initializer_list<const char *> on)
{
    QJsonObject map;
    for (const QString &flag : permissionFlags())
        map.insert(flag, false);
    for (const char *flag : on)
        map.insert(QLatin1String(flag), true);
    return map;
}

// Returns the flags in the order of permissionFlags() and leaves out keys that list does not have,
// so expected lists must keep that order.
QStringList onFlags(const QJsonObject &map)
{
    QStringList on;
    for (const QString &flag : permissionFlags())
        if (flagOn(map, flag))
            on.append(flag);
    return on;
}

} // namespace

TEST(DatabaseGrantRoles, EachRoleDefaultsToItsFlagsAndAnUnknownRoleToTheAnalystSet)
{
    // Up to operator each role adds to the one before, and admin adds allow_security to that.
    // "Viewer" with a capital is there to show that role names are case-sensitive: it counts as
    // unknown and gets the analyst set, query editor included.
    const struct {
        const char *role;
        QStringList on;
    } cases[] = {
        {"viewer", {"allow_metadata", "allow_read"}},
        {"analyst", {"allow_metadata", "allow_read", "allow_query_editor"}},
        {"developer", {"allow_metadata", "allow_read", "allow_query_editor", "allow_write"}},
        {"operator", {"allow_metadata", "allow_read", "allow_query_editor", "allow_write", "allow_ddl"}},
        {"admin", {"allow_metadata", "allow_read", "allow_query_editor", "allow_write", "allow_ddl", "allow_security"}},
        {"Viewer", {"allow_metadata", "allow_read", "allow_query_editor"}},
    };
    for (const auto &c : cases) {
        const QJsonObject defaults = roleDefaults(QLatin1String(c.role));
        // Defaults spell out the flags that are off too, so viewer has 14 entries of which two are
        // true.
        EXPECT_EQ(defaults.size(), 14) << c.role;
        EXPECT_EQ(onFlags(defaults), c.on) << c.role;
    }
    EXPECT_EQ(roleLabel("admin"), "Database Admin");
    // The label of an unknown role falls back to "Viewer", although its default flags fall back to
    // the analyst set.
    EXPECT_EQ(roleLabel("owner"), "Viewer");
}

// This split decides the words beside a checkbox in the permissions dialog: these four are
// enforced by the database server, the other ten are left to the member's app.
TEST(DatabaseGrantRoles, OnlyReadWriteDdlAndSecurityAreTheServersToEnforce)
{
    QStringList enforced;
    for (const QString &flag : permissionFlags())
        if (enforcedByServer(flag))
            enforced.append(flag);
    EXPECT_EQ(enforced, (QStringList{"allow_read", "allow_write", "allow_ddl", "allow_security"}));
}

// One rule set for every dialog: the permissions dialog and the edit dialog toggle alike.
TEST(DatabasePermissionRules, ToggleKeepsTheFlagsConsistent)
{
    // Turning a flag on pulls in what it needs, turning one off drops what needs it. Import on
    // from an empty map gives read, write and import, since import needs write and write needs
    // read. Read off takes write and import along but leaves metadata, which does not depend on
    // it.
    const struct {
        QJsonObject start;
        const char *flag;
        bool value;
        QStringList on;
    } cases[] = {
        {flags({}), "allow_write", true, {"allow_read", "allow_write"}},
        {flags({"allow_read", "allow_write", "allow_import"}), "allow_write", false, {"allow_read"}},
        {flags({}), "allow_import", true, {"allow_read", "allow_write", "allow_import"}},
        {flags({}), "allow_scheduled_exports", true, {"allow_export", "allow_scheduled_exports"}},
        {flags({}), "allow_ai_sample_rows", true, {"allow_ai", "allow_ai_sample_rows"}},
        {flags({"allow_ai", "allow_ai_sample_rows"}), "allow_ai", false, {}},
        {flags({"allow_read", "allow_write", "allow_import", "allow_metadata"}),
         "allow_read",
         false,
         {"allow_metadata"}},
        {flags({"allow_export", "allow_scheduled_exports"}), "allow_export", false, {}},
        // No rule sets off another: turning sample rows off leaves the assistant on.
        {flags({"allow_ai", "allow_ai_sample_rows"}), "allow_ai_sample_rows", false, {"allow_ai"}},
    };
    for (const auto &c : cases) {
        // setPermission() changes the map in place, and the cases are const, so it works on a
        // copy.
        QJsonObject map = c.start;
        setPermission(map, QLatin1String(c.flag), c.value);
        EXPECT_EQ(onFlags(map), c.on) << c.flag << " " << c.value;
    }
}

TEST(DatabasePermissionTexts, SummaryTooltipAndRoleMatch)
{
    // One flag more than the developer role has, which is enough to lose the role's summary.
    QJsonObject developerWithExport = roleDefaults("developer");
    developerWithExport.insert("allow_export", true);
    // The extra key is not a known flag, so it must not count as a deviation: the summary stays
    // that of the analyst.
    QJsonObject withExtraKey = roleDefaults("analyst");
    withExtraKey.insert("custom_key", true);
    // The words of a role appear when the known flags equal that role's defaults, compared one by
    // one. The same set can therefore read differently: the viewer set is "Read only" under viewer
    // but custom under a role with other defaults.
    const struct {
        const char *role;
        QJsonObject permissions;
        const char *summary;
    } cases[] = {
        {"viewer", roleDefaults("viewer"), "Read only"},
        {"analyst", roleDefaults("analyst"), "Read and query"},
        {"developer", roleDefaults("developer"), "Read and write"},
        {"operator", roleDefaults("operator"), "Read, write, and manage objects"},
        {"admin", roleDefaults("admin"), "Read, write, and manage security"},
        {"developer", developerWithExport, "Custom permissions"},
        {"analyst", withExtraKey, "Read and query"},
        // The viewer set under a role outside the five: that role's defaults have the editor.
        {"guest", roleDefaults("viewer"), "Custom permissions"},
        // A missing flag counts as off, a value other than true as well.
        {"viewer", QJsonObject{{"allow_metadata", true}, {"allow_read", true}, {"allow_write", "yes"}}, "Read only"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(permissionSummary(QLatin1String(c.role), c.permissions), c.summary) << c.role;
    // The tooltip has one line for each flag that is on, and a sentence of its own when there is
    // none, so it does not come out empty.
    EXPECT_EQ(permissionTooltip(flags({})), "No permissions enabled.");
    EXPECT_EQ(permissionTooltip(roleDefaults("viewer")), "View metadata and structure\nBrowse and read data");
}

TEST(DatabaseGrantCardTexts, TilesFollowThePermissionMap)
{
    // The tiles report the stored map and do not apply the toggle rules to it. Write without read
    // still shows "Read and write", and import alone shows "No data access" beside "Import only".
    // The map is also found under "permissions_json", and a value that is no map counts as having
    // no flags.
    const struct {
        QJsonObject grant;
        QStringList tiles;
    } cases[] = {
        {{{"permissions", flags({"allow_write"})}}, {"Read and write", "View only", "Off", "Off"}},
        {{{"permissions", flags({"allow_read", "allow_ddl", "allow_import", "allow_export", "allow_ai"})}},
         {"Read only", "Create and modify", "Import and export", "Allowed"}},
        {{{"permissions_json", flags({"allow_export"})}}, {"No data access", "View only", "Export only", "Off"}},
        {{{"permissions", "not a map"}}, {"No data access", "View only", "Off", "Off"}},
        {{{"permissions", flags({"allow_import"})}}, {"No data access", "View only", "Import only", "Off"}},
    };
    for (const auto &c : cases) {
        const QJsonObject permissions = grantPermissions(c.grant);
        // The order is data access, objects, import and export, assistant, the same in which the
        // expected texts are written.
        EXPECT_EQ((QStringList{dataAccessSummary(permissions), objectsSummary(permissions),
                               importExportSummary(permissions), assistantSummary(permissions)}),
                  c.tiles);
    }
}

TEST(DatabaseGrantCardTexts, StatusDecidesTextsAndButtons)
{
    // The four booleans are the buttons share, verify, edit and unshare. Just the active grant can
    // be edited or unshared, and just the disabled one can be shared, which is also the one case
    // without verify. A grant with no status is treated as a failed verification, while a status
    // the texts do not know, such as "pending", gets a general title and the same two answers on
    // edit and verify.
    const struct {
        QJsonObject grant;
        const char *title;
        const char *next;
        bool share, verify, edit, unshare;
    } cases[] = {
        {{{"status", "active"}},
         "Access is ready",
         "Next step: verify access any time to confirm the managed database "
         "account still exists.",
         false,
         true,
         true,
         true},
        {{{"status", "disabled"}},
         "Access is unshared",
         "Next step: share access when this member should connect again.",
         true,
         false,
         false,
         false},
        {{},
         "Verification failed",
         "Next step: verify or edit this access to repair its managed Database "
         "policy.",
         false,
         true,
         false,
         false},
        {{{"status", "provisioning_failed"}},
         "Provisioning failed",
         "Next step: verify or edit this access to repair its managed Database "
         "policy.",
         false,
         true,
         false,
         false},
        {{{"status", "pending"}},
         "Database access needs attention",
         "Next step: verify or edit this access to repair its managed Database "
         "policy.",
         false,
         true,
         false,
         false},
    };
    for (const auto &c : cases) {
        // status() fills in the missing value first; the title, the next step and the buttons then
        // work from that string alone, so they cannot disagree about the fallback.
        const QString status = database_grant_texts::status(c.grant);
        EXPECT_EQ(database_grant_texts::statusTitle(status), c.title);
        EXPECT_EQ(database_grant_texts::nextStep(status), c.next);
        const GrantButtons buttons = database_grant_texts::buttons(status);
        // Comparing the four flags as one array gives one check for each case, and the title
        // printed with it tells which case failed.
        EXPECT_EQ((std::array{buttons.share, buttons.verify, buttons.edit, buttons.unshare}),
                  (std::array{c.share, c.verify, c.edit, c.unshare}))
            << c.title;
    }
    // A known id gets its proper name, an empty one the general word, and an unknown one is shown
    // unchanged so the user still sees what is stored.
    EXPECT_EQ(engineName("sql_server"), "SQL Server");
    EXPECT_EQ(engineName(""), "Database");
    EXPECT_EQ(engineName("cockroach"), "cockroach");
}

TEST(DatabaseProvisionErrors, KeywordsChooseTheMessageInAnyCase)
{
    // Taken from the function and not written out, so this test covers which message is chosen and
    // not its wording.
    const QString rights = database_grant_texts::missingRightsMessage();
    const QString saved = "Saved Database authentication failed. Edit and successfully test the "
                          "Database connection before trying again.";
    // The first four errors are about missing rights, each in different words and with mixed case.
    // The next two are failed sign-ins. What matches neither keeps its own words behind a prefix,
    // and the locked vault belongs there, unlike in the general failure texts tested below.
    const struct {
        const char *error;
        QString shown;
    } cases[] = {
        {"ERROR: PERMISSION denied to create role", rights},
        {"Access denied; you need the CREATE USER privilege", rights},
        {"not authorized on admin to execute command", rights},
        {"NOPERM this user has no permissions", rights},
        {"Login failed for user 'sa'", saved},
        {"FATAL: password AUTHENTICATION failed for user \"owner\"", saved},
        {"Connection refused", "Database access provisioning failed: Connection refused"},
        {"Unlock the vault before provisioning database access.",
         "Database access provisioning failed: Unlock the vault before "
         "provisioning database access."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(database_grant_actions::provisionErrorText(StateError(QLatin1String(c.error))), c.shown) << c.error;
}

// The saved-credential message is for the saved sign-in and the vault only; the
// cloud, the network and a missing owner record keep their own words.
TEST(GrantFailures, SavedCredentialTextOnlyForSignInAndVaultFailures)
{
    // The service name is passed in as a word because the same message serves other kinds of
    // access as well.
    const QString saved = grant_failures::savedCredentialError("Database");
    EXPECT_EQ(grant_failures::shownText(StateError("FATAL: password authentication failed for user \"x\""), "Database"),
              saved);
    EXPECT_EQ(grant_failures::shownText(StateError("Vault is locked."), "Database"), saved);
    // "Access denied" alone could mean missing rights; in this message it comes with a password
    // note and counts as a failed sign-in.
    EXPECT_EQ(grant_failures::shownText(StateError("Access denied for user 'x'@'localhost' (using password: YES)"),
                                        "Database"),
              saved);
    // Speaks of the owner's profile but not of a sign-in, so the saved-credential text would send
    // the user to the wrong place.
    EXPECT_EQ(grant_failures::shownText(StateError("The owner database profile is unavailable."), "Database"),
              "The owner database profile is unavailable.");
    // The text contains "password", yet it stays as it is: an ApiException comes from the cloud,
    // so its type decides before the words do.
    EXPECT_EQ(grant_failures::shownText(ApiException(500, "Internal error: password column"), "Database"),
              "Internal error: password column");
    // Passed through without a prefix, whereas provisionErrorText() puts one before the same
    // error.
    EXPECT_EQ(grant_failures::shownText(StateError("Connection refused"), "VNC"), "Connection refused");
}

TEST(DatabaseAuditLog, FilterSearchesOperationStatementAndEmailOnly)
{
    // Each event has "drop" in a different field: the statement, the operation, the member's name
    // and the email address. The third must not be found, since the name is not searched.
    const QList<QJsonObject> events{
        {{"status", "blocked"}, {"operation", "query"}, {"sql_text", "DROP TABLE t"}, {"member_email", "ann@x.io"}},
        {{"status", "success"}, {"operation", "Drop_table"}, {"member_email", "bob@x.io"}},
        {{"status", "blocked"}, {"operation", "export"}, {"member_name", "Dropbox Dan"}},
        {{"status", "blocked"}, {"operation", "query"}, {"member_email", "drop@x.io"}},
    };
    // Names the events that were kept. Each sample has either an email or a name, so joining the
    // two gives the one that is there.
    const auto operations = [](const QList<QJsonObject> &kept) {
        QStringList ids;
        for (const QJsonObject &event : kept)
            ids.append(event.value("member_email").toString() + event.value("member_name").toString());
        return ids;
    };
    // The spaces around the text are cut and the case is ignored. By text the first, second and
    // fourth events match; the second is a success, so the status "blocked" leaves two.
    EXPECT_EQ(operations(database_audit_records::filtered(events, "  DROP ", "blocked")),
              (QStringList{"ann@x.io", "drop@x.io"}));
    EXPECT_EQ(operations(database_audit_records::filtered(events, "dropbox", "all")), QStringList{});
    // With an empty search and "all" neither filter removes anything. A status that no event has
    // gives an empty list instead of falling back to the whole one.
    EXPECT_EQ(database_audit_records::filtered(events, "", "all").size(), 4);
    EXPECT_EQ(database_audit_records::filtered(events, "", "failed").size(), 0);
}

TEST(DatabaseAuditLog, CsvQuotesEveryCellAndDefusesFormulas)
{
    // The first event tests the quotes inside a statement. The second has no time, a number as its
    // operation, a name in place of the email and a statement that starts with an equals sign.
    const QList<QJsonObject> events{
        {{"created_at", "2026-12-19T10:00:00Z"},
         {"status", "success"},
         {"operation", "query"},
         {"member_email", "ann@x.io"},
         {"sql_text", "SELECT \"name\" FROM t"}},
        {{"status", "blocked"}, {"member_name", "Bob"}, {"sql_text", "=HYPERLINK(\"http://x\")"}, {"operation", 7}},
    };
    // Quotes inside a cell are doubled. The missing time becomes an empty cell so the columns stay
    // aligned, the number 7 becomes text, and the member column falls back to the name. The
    // apostrophe before the equals sign makes a spreadsheet read the cell as text and not as a
    // formula. Rows are joined by line breaks, with none after the last.
    EXPECT_EQ(database_audit_records::csv(events), "\"created_at\",\"status\",\"operation\",\"member\",\"sql\"\n"
                                                   "\"2026-12-19T10:00:00Z\",\"success\",\"query\",\"ann@x.io\","
                                                   "\"SELECT \"\"name\"\" FROM t\"\n"
                                                   "\"\",\"blocked\",\"7\",\"Bob\",\"'=HYPERLINK(\"\"http://x\"\")\"");
    // With no events the header still comes out, so a copied file keeps its column names.
    EXPECT_EQ(database_audit_records::csv({}), "\"created_at\",\"status\",\"operation\",\"member\",\"sql\"");
    // An event without an operation is shown as a query, so the column is not left blank.
    EXPECT_EQ(database_audit_records::operation({}), "query");
    EXPECT_EQ(database_audit_records::memberLine({{"member_name", "Bob"}, {"created_at", "t"}}), "Bob · t");
}

// Flag descriptions, summaries, titles and questions come from the catalogue: in German none stays English.
TEST(DatabaseGrantTexts, GermanTextsComeFromTheCatalogue)
{
    LocalizationScope german;
    // Must come before the table below: its entries call the text functions while the table is
    // built, and at that moment the language is fixed into the strings.
    german.setLocale(QLocale(QLocale::German));
    // Holds neither a label nor an engine, so the texts fall back to the general word for a
    // database. That is why the verify subtitle reads "Datenbank als trvx_ann".
    const QJsonObject grant{{"database_username", "trvx_ann"}};
    // Read without write, import without export and no DDL lead to the "Nur" texts of the tiles
    // below; allow_ai leads to "Erlaubt".
    const QJsonObject permissions = flags({"allow_read", "allow_import", "allow_ai"});
    const std::pair<QString, QString> cases[] = {
        {flagDescription("allow_write"), "Daten einfügen, ändern und löschen"},
        {flagDescription("allow_ai_sample_rows"), "Beispielzeilen an die KI senden"},
        {permissionTooltip(flags({})), "Keine Berechtigungen aktiviert."},
        {permissionTooltip(roleDefaults("viewer")), "Metadaten und Struktur ansehen\nDaten durchsuchen und lesen"},
        {permissionSummary("operator", roleDefaults("operator")), "Lesen, schreiben und Objekte verwalten"},
        {permissionSummary("viewer", roleDefaults("developer")), "Eigene Berechtigungen"},
        {dataAccessSummary(permissions), "Nur lesen"},
        {objectsSummary(permissions), "Nur ansehen"},
        {importExportSummary(permissions), "Nur Import"},
        {assistantSummary(permissions), "Erlaubt"},
        {assistantSummary(flags({})), "Aus"},
        {permissionGroups().at(1).heading, "Datenbankverwaltung"},
        {engineName(""), "Datenbank"},
        {database_grant_texts::label(grant), "Datenbank"},
        {database_grant_texts::tileCaptions().join(" | "),
         "Datenbankkonto | App-Rolle | Datenzugriff | Datenbankobjekte | Import / Export | KI-Assistent"},
        {database_grant_texts::editTitle(), "Datenbankzugriff bearbeiten"},
        {database_grant_texts::permissionsTitle(), "Datenbankberechtigungen"},
        {database_grant_texts::permissionsSubtitle(roleLabel("admin")),
         "Berechtigungen für die Rolle Datenbankadministrator konfigurieren."},
        {database_grant_texts::auditTitle(), "Datenbank-Prüfprotokoll"},
        {database_grant_texts::verifySubtitle(grant), "Datenbank als trvx_ann"},
        {database_grant_texts::revokeQuestion(grant),
         "Zugriff auf diese Datenbank widerrufen?\n\nDadurch wird das verwaltete Datenbankkonto `trvx_ann` dauerhaft "
         "entfernt und diese Projektzugriffsfreigabe gelöscht. Diese Aktion kann nicht rückgängig gemacht werden."},
        {database_grant_texts::statusQuestion(grant, "disable").section('\n', 0, 0),
         "Freigabe für diese Datenbank aufheben?"},
        {database_grant_texts::missingRightsMessage().left(40), "Das gespeicherte Datenbankkonto kann sic"},
        {grant_failures::savedCredentialError(l10n().database()),
         "Die gespeicherte Anmeldung für Datenbank ist fehlgeschlagen. Bearbeiten und testen Sie die Verbindung zu "
         "Datenbank erfolgreich, bevor Sie es erneut versuchen."},
    };
    for (const auto &[shown, expected] : cases)
        EXPECT_EQ(shown, expected);
}

// The role tile names the role as the role drop-down does, in the user's language; a role
// the app does not know stays as stored, and none reads as a viewer.
TEST(DatabaseGrantTexts, TheRoleTileNamesTheRole)
{
    // The role is the second tile, after the database account. The position is fixed here, so a
    // change in the order of the tiles has to be made here too.
    const auto roleTile = [](const QJsonObject &grant) {
        return databaseGrantCard(grant, {}).tiles.at(1).value;
    };
    // "auditor" is no known role and stays the same in both languages, where roleLabel() would
    // turn an unknown role into "Viewer". The last grant has no role at all, and that one does
    // read as a viewer.
    const struct {
        QJsonObject grant;
        QString english;
        QString german;
    } cases[] = {
        {{{"id", 1}, {"role", "developer"}}, "Developer", "Entwickler"},
        {{{"id", 2}, {"role", "admin"}}, "Database Admin", "Datenbankadministrator"},
        {{{"id", 3}, {"role", "auditor"}}, "auditor", "auditor"},
        {{{"id", 4}}, "Viewer", "Betrachter"},
    };
    // Run before the scope below exists, while the texts are still English. The cards are then
    // built anew for the German round, because a card holds finished strings.
    for (const auto &c : cases)
        EXPECT_EQ(roleTile(c.grant), c.english);
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    for (const auto &c : cases)
        EXPECT_EQ(roleTile(c.grant), c.german);
    // The action "enable" runs on a grant that is still disabled: the status keeps the stored
    // state while the busy word tells what is under way, both in German.
    const AccessCard disabled = databaseGrantCard({{"id", 5}, {"status", "disabled"}}, QString("enable"));
    EXPECT_EQ(disabled.status, "deaktiviert");
    EXPECT_EQ(disabled.busyWord.value_or(""), "Wird freigegeben");
}
