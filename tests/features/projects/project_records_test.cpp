/*
 * Checks the plain functions that turn project JSON into table cells, paging, query paths, CSV and
 * display words, and two small stateful helpers beside them. Most tests walk a table of inputs and
 * expected results, so a new rule is usually one more row. JSON rows go through one parsing helper
 * and are streamed into the failure message where the value alone would not identify them. Tests
 * that check both languages run the English expectations first and then switch the locale, because
 * the words are looked up at the time of the call. The progress and key pin tests instead depend
 * on the order of the calls they make.
 */
#include "features/projects/access_progress.h"
#include "features/projects/member_key_pins.h"
#include "features/projects/project_records.h"
#include "l10n/localization_scope.h"
#include "memory_preference_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace project_records;

namespace {

// Malformed JSON does not fail here: Qt returns a null document, whose object is empty. A typo in
// a literal therefore reads as a record without fields, so check the literal first when a row
// unexpectedly gives the defaults.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// Numbers are cut toward zero, so -2.5 gives -2 where rounding down would give -3. Text may have
// spaces around it but must be decimal to its end, which is why "12a" and "0x10" give no value. A
// boolean, a null and a missing field also give no value rather than 0, so a caller can tell an
// absent id from a real one.
TEST(ProjectRecordsTest, IntegerRuleTruncatesNumbersAndParsesDecimalText)
{
    const struct {
        const char *json;
        std::optional<qint64> expected;
    } cases[] = {
        {R"({"id": 7})", 7},          {R"({"id": 7.9})", 7},       {R"({"id": -2.5})", -2},
        {R"({"id": "12"})", 12},      {R"({"id": " 12 "})", 12},   {R"({"id": "12a"})", std::nullopt},
        {R"({"id": "0x10"})", std::nullopt}, {R"({"id": true})", std::nullopt}, {R"({"id": null})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto &example : cases)
        EXPECT_EQ(integer(object(example.json), QStringLiteral("id")), example.expected) << example.json;
}

TEST(ProjectRecordsTest, PagesClampAndTheFooterShowsOnlyOnOverflow)
{
    // The expected values stand in the order page, page count, first row, rows shown, footer. With
    // 11 rows, 10 to a page and a stored page of 9, there are two pages, the page is clamped to 2,
    // it starts at row 10 and shows the 1 row left. An empty table still counts as one page, so
    // the page number stays at 1.
    const struct {
        int total, size, stored;
        Page expected;
    } cases[] = {
        {0, 10, 1, {1, 1, 0, 0, false}},
        {10, 10, 1, {1, 1, 0, 10, false}},
        {11, 10, 1, {1, 2, 0, 10, true}},
        {11, 10, 2, {2, 2, 10, 1, true}},
        {11, 10, 9, {2, 2, 10, 1, true}},
        {11, 10, 0, {1, 2, 0, 10, true}},
        {250, 100, 3, {3, 3, 200, 50, true}},
    };
    for (const auto &example : cases) {
        // The stored page can be out of date, for instance after rows were deleted, so it may lie
        // past the end or below 1 and is corrected instead of refused.
        const Page page = paginate(example.total, example.size, example.stored);
        EXPECT_EQ(page.page, example.expected.page) << example.total << "/" << example.stored;
        EXPECT_EQ(page.pageCount, example.expected.pageCount);
        EXPECT_EQ(page.start, example.expected.start);
        EXPECT_EQ(page.shown, example.expected.shown);
        EXPECT_EQ(page.footer, example.expected.footer);
    }
    // The first pair spells out its type because the list takes its element type from it; the
    // braced pairs after it, down to std::nullopt, convert to that type. A number that is not an
    // accepted size, such as 15, falls back to 10 just as text and a missing setting do.
    for (const auto &[setting, size] : {std::pair{std::optional<QString>("20"), 20}, {QString("100"), 100},
                                        {QString("15"), 10}, {QString("abc"), 10}, {std::nullopt, 10}})
        EXPECT_EQ(tablePageSize(setting), size);
}

TEST(ProjectRecordsTest, AccountAndSharingStatusOfMembers)
{
    // A member needs both a finished vault setup and a non-empty public key to count as Active;
    // lacking either gives Vault Required. A user status without a rule of its own, such as
    // "passive", comes back as it was sent. Sharing is Disabled for the members here who are not
    // Active, with one exception: the owner's row reads Shared although the account is Inactive.
    const struct {
        const char *json;
        const char *account;
        const char *sharing;
    } cases[] = {
        {R"({"invited_email": "x@example.com"})", "Not Registered", "Disabled"},
        {R"({"user_id": 3, "user_status": "active", "user_vault_setup": false, "user_public_key": "k"})", "Vault Required", "Disabled"},
        {R"({"user_id": 3, "user_status": "active", "user_vault_setup": true, "user_public_key": ""})", "Vault Required", "Disabled"},
        {R"({"user_id": 3, "user_status": "active", "user_vault_setup": true, "user_public_key": "k", "sharing_status": "shared"})", "Active", "Shared"},
        {R"({"user_id": 3, "user_status": "active", "user_vault_setup": true, "user_public_key": "k", "sharing_status": "not_shared"})", "Active", "Not Shared"},
        {R"({"user_id": 3, "user_status": "passive"})", "passive", "Disabled"},
        {R"({"user_id": 3})", "Inactive", "Disabled"},
        {R"({"user_id": 3, "role": "owner"})", "Inactive", "Shared"},
    };
    for (const auto &example : cases) {
        const QJsonObject member = object(example.json);
        // The account text is an input of the sharing rule, so the two calls must stay in this
        // order and use the same member.
        const QString account = accountStatus(member);
        EXPECT_EQ(account, QLatin1String(example.account)) << example.json;
        EXPECT_EQ(sharingStatus(member, account), QLatin1String(example.sharing)) << example.json;
    }
    // An invited address fills the email column only; the name stays empty rather than borrowing
    // it.
    EXPECT_EQ(memberName(object(R"({"invited_email": "x@example.com"})")), "");
    EXPECT_EQ(memberEmail(object(R"({"invited_email": "x@example.com"})")), "x@example.com");
    EXPECT_EQ(projectRole(object(R"({"id": 1})")), "member");
    EXPECT_EQ(projectRole(object(R"({"role": "admin"})")), "admin");
    EXPECT_EQ(memberCountText(object(R"({"member_count": 1})")), "1 Member");
    EXPECT_EQ(memberCountText(object(R"({})")), "0 Members");
}

TEST(ProjectRecordsTest, AuditQueryStringsAndTheirLabels)
{
    // The search text is trimmed before it is encoded, so three spaces add no q parameter at all.
    // " 100%&x=1 " becomes 100%25%26x%3D1: without the encoding, its & and = would start a
    // parameter of their own. The value "all" means no filter and is left out of the path.
    const struct {
        QString search, type, status, expected;
    } cases[] = {
        {"", "all", "all", "/projects/4/audit-logs?limit=500"},
        {"a b", "all", "all", "/projects/4/audit-logs?limit=500&q=a+b"},
        {"   ", "all", "all", "/projects/4/audit-logs?limit=500"},
        {"", "policy_blocked", "blocked", "/projects/4/audit-logs?limit=500&event_type=policy_blocked&status=blocked"},
        {" 100%&x=1 ", "all", "error", "/projects/4/audit-logs?limit=500&q=100%25%26x%3D1&status=error"},
    };
    for (const auto &example : cases)
        EXPECT_EQ(auditLogPath(4, example.search, example.type, example.status), example.expected);
    // A value without a label, such as "blocked", is shown as it is, in German as well.
    EXPECT_EQ(auditFilterLabel("terminal_disconnected"), "Terminal closed");
    EXPECT_EQ(auditFilterLabel("blocked"), "blocked");
    EXPECT_EQ(auditFilterLabel("all"), "All");

    // The locale is changed only after the English checks, since the same calls give German text
    // from here on.
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    const std::pair<QString, QString> labels[] = {
        {"all", "Alle"}, {"terminal_opened", "Terminal geöffnet"}, {"sftp_uploaded", "Hochladen"}, {"blocked", "blocked"}};
    for (const auto &[value, label] : labels)
        EXPECT_EQ(auditFilterLabel(value), label) << value.toStdString();
    EXPECT_EQ(memberCountText(object(R"({"member_count": 1})")), "1 Mitglied");
    EXPECT_EQ(memberCountText(object(R"({"member_count": 3})")), "3 Mitglieder");
}

TEST(ProjectRecordsTest, CsvQuotesEveryCellAndDefusesFormulas)
{
    // The first entry needs the J delimiter because its text contains a quote right after a
    // closing parenthesis, which would end a plain raw string. The later entries cover the
    // fallbacks: metadata that is text instead of an object gives an empty command, and host_label
    // fills the host column when there is no hostname.
    const QList<QJsonObject> entries{
        object(R"J({"created_at": "t1", "status": "info", "event_type": "command_entered", "actor_name": "Ann",
                   "hostname": "h", "message": "say \"hi\"", "metadata": {"command": "=HYPERLINK(\"x\")"}})J"),
        object(R"({"event_type": "x", "member_email": "+m@example.com", "message": "@sum", "metadata": "text"})"),
        object(R"({"message": "-1", "metadata": {"command": "\tcmd"}, "host_label": "\rweb"})"),
    };
    // Splitting at line feeds works because no cell in these entries holds one; the carriage
    // return in the last entry stays inside its cell. Four lines are the header and three entries,
    // which also shows that no line break follows the last one.
    const QStringList lines = auditLogsCsv(entries).split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], R"("created_at","status","event_type","actor","member","host","message","command")");
    // Two rules meet in the last cell: inner quotes are doubled, and an apostrophe goes before the
    // leading = so that a spreadsheet shows the text instead of evaluating it. The rows below
    // expect the same for +, @, -, a tab and a carriage return.
    EXPECT_EQ(lines[1], R"J("t1","info","command_entered","Ann","","h","say ""hi""","'=HYPERLINK(""x"")")J");
    EXPECT_EQ(lines[2], R"("","","x","","'+m@example.com","","'@sum","")");
    // An ordinary literal is used here because the expected line holds a real carriage return and
    // a real tab, which a raw string would keep as backslash sequences.
    EXPECT_EQ(lines[3], "\"\",\"\",\"\",\"\",\"\",\"'\rweb\",\"'-1\",\"'\tcmd\"");
}

TEST(ProjectRecordsTest, GrantWordsAndTheProposedRemoteName)
{
    EXPECT_EQ(friendlyAccessStatus("failed_needs_cleanup"), "Needs cleanup");
    EXPECT_EQ(friendlyAccessStatus("pending"), "pending");
    // A status with no wording of its own has its underscores turned into spaces, so a newly added
    // server state still reads as words.
    EXPECT_EQ(friendlyAccessStatus("some_new_state"), "some new state");
    EXPECT_EQ(accessStatusColor("failed_needs_cleanup"), QColor(0xEF, 0x44, 0x44));
    EXPECT_EQ(accessStatusColor("pending"), QColor(0x63, 0x66, 0xF1));
    EXPECT_EQ(busyWord("rotate"), "Working");
    EXPECT_EQ(busyWord("disable"), "Unsharing");
    // The name is built from the part before the @, in lower case, with the dot and the plus sign
    // turned into underscores. Without an email the member's id takes its place, as in trvx_31.
    EXPECT_EQ(defaultRemoteUsername(object(R"({"user_email": "Jane.Doe+ops@Example.com"})")), "trvx_jane_doe_ops");
    EXPECT_EQ(defaultRemoteUsername(object(R"({"id": 31})")), "trvx_31");
}

TEST(AccessProgressTest, ARetriedStepShowsOnceWhereItSucceeded)
{
    // A success takes the place of one earlier failure with the same label, even when another step
    // came in between, and stands at its own later position. Two failures followed by a success
    // therefore leave one failure. Repeated successes both stay, and a failure after a success
    // does not remove it.
    const struct {
        QList<AccessStep> added;
        QList<std::pair<QString, bool>> shown;
    } cases[] = {
        {{{"Connect", false}, {"Other", true}, {"Connect", true}}, {{"Other", true}, {"Connect", true}}},
        {{{"A", false}, {"A", false}, {"A", true}}, {{"A", false}, {"A", true}}},
        {{{"A", true}, {"A", true}}, {{"A", true}, {"A", true}}},
        {{{"A", true}, {"A", false}}, {{"A", true}, {"A", false}}},
    };
    for (const auto &example : cases) {
        AccessProgressController controller;
        int notified = 0;
        QObject::connect(&controller, &AccessProgressController::changed, [&] { ++notified; });
        for (const AccessStep &step : example.added)
            controller.addStep(step);
        QList<std::pair<QString, bool>> shown;
        for (const AccessStep &step : controller.steps())
            shown.append({step.label, step.ok});
        EXPECT_EQ(shown, example.shown);
        // One notification is expected for each added step, also when the step replaces an older
        // one and the list does not grow.
        EXPECT_EQ(notified, example.added.size());
    }
    AccessProgressController controller;
    controller.finish(false, std::nullopt);
    EXPECT_TRUE(controller.finished());
    EXPECT_FALSE(controller.succeeded());
}

TEST(MemberKeyPinsTest, FirstKeyIsPinnedAndAChangeIsSeen)
{
    MemoryPreferenceStore store;
    // The pins keep their data in the store, which must outlive them; the last check builds a
    // second object over the same store to show that.
    MemberKeyPins pins(store);
    const QString first = MemberKeyPins::fingerprint(QByteArray(32, 'a').toBase64());
    const QString second = MemberKeyPins::fingerprint(QByteArray(32, 'b').toBase64());
    EXPECT_TRUE(first.startsWith("SHA256:"));
    EXPECT_NE(first, second);
    EXPECT_EQ(MemberKeyPins::fingerprint(""), "");
    EXPECT_EQ(pins.check(1, 5, first), MemberKeyPins::Check::New);
    pins.pin(1, 5, first);
    EXPECT_EQ(pins.check(1, 5, first), MemberKeyPins::Check::Same);
    // Seeing a changed key does not replace the pin: after this check, the stored fingerprint is
    // still the first one.
    EXPECT_EQ(pins.check(1, 5, second), MemberKeyPins::Check::Changed);
    EXPECT_EQ(pins.check(2, 5, second), MemberKeyPins::Check::New) << "pinned per project";
    EXPECT_EQ(MemberKeyPins(store).pinned(1, 5), first) << "kept on the device";
}

// Every grant kind's card shows these words: English reads as the cloud's words did; in
// German none stays English, and a word the app does not know stays as sent.
TEST(ProjectRecordsTest, GrantStatusAndBusyWordsComeFromTheCatalogue)
{
    // Privilege names go through the same function as statuses, so they share this table.
    const struct {
        QString word;
        QString english;
        QString german;
    } statuses[] = {
        {"active", "active", "aktiv"},
        {"disabled", "disabled", "deaktiviert"},
        {"revoked", "revoked", "widerrufen"},
        {"pending", "pending", "ausstehend"},
        {"verification_failed", "Verify failed", "Prüfung fehlgeschlagen"},
        {"provisioning_failed", "Provision failed", "Einrichtung fehlgeschlagen"},
        {"failed_needs_cleanup", "Needs cleanup", "Aufräumen nötig"},
        {"limited_passwordless_sudo", "Limited passwordless sudo", "Eingeschränktes sudo ohne Passwort"},
        {"passwordless_sudo", "Passwordless sudo", "Sudo ohne Passwort"},
        {"some_new_state", "some new state", "some new state"},
    };
    // "rotate" stands for an action without a word of its own and gets the general one in both
    // languages.
    const struct {
        QString action;
        QString english;
        QString german;
    } busy[] = {
        {"setup", "Setting up", "Wird eingerichtet"},   {"verify", "Verifying", "Wird geprüft"},
        {"enable", "Sharing", "Wird freigegeben"},      {"disable", "Unsharing", "Freigabe wird aufgehoben"},
        {"revoke", "Revoking", "Wird widerrufen"},      {"rotate", "Working", "In Arbeit"},
    };
    for (const auto &c : statuses)
        EXPECT_EQ(friendlyAccessStatus(c.word), c.english);
    for (const auto &c : busy)
        EXPECT_EQ(busyWord(c.action), c.english);
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    for (const auto &c : statuses)
        EXPECT_EQ(friendlyAccessStatus(c.word), c.german);
    for (const auto &c : busy)
        EXPECT_EQ(busyWord(c.action), c.german);
}
