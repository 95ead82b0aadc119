/*
 * Pins the wording and the buttons that a grant's JSON leads to, mostly as tables of a grant and
 * its expected text. The text functions read status, managed_account, protocol, server_privilege
 * and the permissions straight from the JSON, so many rows leave fields out to fix the defaults.
 * remoteDesktopGrantCard puts some of these texts together into a card and is checked in both
 * languages. English is expected until a LocalizationScope sets German, and the texts follow the
 * locale that is current when they are made.
 */
#include "features/remote_desktop/remote_desktop_host.h"
#include "features/remote_desktop_grants/remote_desktop_grant_card.h"
#include "features/remote_desktop_grants/remote_desktop_grant_texts.h"
#include "l10n/localization_scope.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace texts = remote_desktop_grant_texts;

TEST(RemoteDesktopGrantTexts, StatusAndAccountDecideTextsAndButtons)
{
    // A missing field has a default: the empty grant reads as active, managed and RDP. Of these
    // rows only the active managed one offers edit. A disabled grant gets enable in place of
    // disable and no verify, while a failed or unknown status leaves verify, audit and revoke. The
    // protocol is written "vnc" in some rows and "VNC" in another, and both read as VNC in the
    // sentences.
    const struct {
        QJsonObject grant;
        const char *title;
        const char *description;
        const char *next;
        QStringList actions;
    } cases[] = {
        {{},
         "Access is ready",
         "Tarvex verified the managed account and RDP policy. The member can connect from Remote Desktop.",
         "Next step: verify access any time to confirm the managed account and RDP policy still exist.",
         {"verify", "edit", "audit", "disable", "revoke"}},
        {{{"status", "disabled"}, {"managed_account", false}, {"protocol", "vnc"}},
         "Access is unshared",
         "The existing account is unshared and hidden from the member. The server account was not changed.",
         "Next step: share access when this member should connect again.",
         {"enable", "audit", "revoke"}},
        {{{"status", "active"}, {"managed_account", false}, {"protocol", "vnc"}},
         "Access is ready",
         "The selected host's existing account is shared without modifying the server account.",
         "Next step: verify access any time to confirm the existing account credentials still work.",
         {"verify", "audit", "disable", "revoke"}},
        {{{"status", "provisioning_failed"}, {"protocol", "VNC"}},
         "Provisioning failed",
         "The managed account or VNC policy was not fully configured.",
         "Next step: verify or edit this access to repair its managed VNC policy.",
         {"verify", "audit", "revoke"}},
        {{{"status", "pending"}},
         "Remote desktop access needs attention",
         "Review this managed RDP access before sharing it.",
         "Next step: verify or edit this access to repair its managed RDP policy.",
         {"verify", "audit", "revoke"}},
    };
    for (const auto &c : cases) {
        // The title is looked up from status(), not from the raw field, so the first row also
        // proves that a missing status becomes active.
        EXPECT_EQ(texts::statusTitle(texts::status(c.grant)), c.title);
        EXPECT_EQ(texts::statusDescription(c.grant), c.description);
        EXPECT_EQ(texts::nextStep(c.grant), c.next);
        // QStringList compares in order, so a button that moves fails here just like one that is
        // missing.
        EXPECT_EQ(texts::buttons(c.grant).actions(), c.actions) << c.title;
    }
}

TEST(RemoteDesktopGrantTexts, PrivilegeLabelsAndPermissionSummary)
{
    // The protocol changes the wording of a privilege: passwordless_sudo is an administrator on
    // RDP but stays sudo on VNC and when no protocol is given. Limited sudo reads the same even on
    // RDP. With no level the RDP row falls back to "Standard user", and a level that is not known,
    // such as "root" on VNC, falls back to "No sudo" rather than being shown.
    const struct {
        QJsonObject grant;
        const char *label;
    } privileges[] = {
        {{{"protocol", "rdp"}, {"server_privilege", "passwordless_sudo"}}, "Local administrator"},
        {{{"protocol", "vnc"}, {"server_privilege", "passwordless_sudo"}}, "Passwordless sudo"},
        {{{"server_privilege", "passwordless_sudo"}}, "Passwordless sudo"},
        {{{"protocol", "RDP"}, {"server_privilege", "limited_passwordless_sudo"}}, "Limited sudo"},
        {{{"protocol", "rdp"}}, "Standard user"},
        {{{"protocol", "vnc"}, {"server_privilege", "root"}}, "No sudo"},
    };
    for (const auto &c : privileges)
        EXPECT_EQ(texts::privilegeLabel(c.grant), c.label);
    // A summary lists what is restricted. In the first row drive redirection stands in for file
    // transfer, so only the clipboard is named. In the last row "yes" is a string and not a JSON
    // true, so it counts as not allowed, and the absent file transfer does too.
    const struct {
        QJsonObject permissions;
        const char *summary;
    } summaries[] = {
        {{{"allow_clipboard", false}, {"allow_drive_redirection", true}}, "No clipboard"},
        {{{"allow_clipboard", true}, {"allow_file_transfer", true}}, "Standard permissions"},
        {{{"view_only", true}, {"allow_clipboard", "yes"}}, "View only · No clipboard · No file transfer"},
    };
    for (const auto &c : summaries)
        EXPECT_EQ(texts::permissionSummary(c.permissions), c.summary);
    // The permissions may also arrive under permissions_json. A value that is not an object gives
    // an empty set instead of an error.
    EXPECT_EQ(texts::permissions({{"permissions_json", QJsonObject{{"view_only", true}}}}).value("view_only"), true);
    EXPECT_TRUE(texts::permissions({{"permissions", "x"}}).isEmpty());
}

TEST(RemoteDesktopGrantTexts, QuestionsSayWhatHappensToTheAccount)
{
    // Without managed_account the grant is a managed one, so revoking it has to announce that the
    // account is deleted.
    const QJsonObject managed{{"host_label", "Design PC"}, {"remote_username", "trvx_ann"}};
    const QJsonObject existing{{"remote_username", "owner"}, {"managed_account", false}};
    EXPECT_TRUE(texts::revokeQuestion(managed).startsWith("Revoke access to Design PC?\n\nThis will permanently delete "
                                                          "the managed account `trvx_ann`."));
    // This grant has no host_label, so the question speaks of "this remote desktop" where the one
    // above names the host.
    const QString keep = texts::revokeQuestion(existing);
    EXPECT_TRUE(keep.startsWith("Permanently remove access to this remote desktop?"));
    EXPECT_TRUE(keep.contains("change the password on the host")) << "the member may keep the owner's password";
    EXPECT_EQ(
        texts::statusQuestion(existing, "disable"),
        "Unshare this remote desktop?\n\nThe host will be hidden from the member. The existing account will not be "
        "changed.");
    // With no protocol the toast uses the same general word that kindWord returns, so the sentence
    // still has a subject.
    EXPECT_EQ(texts::existingRevoked({}), "REMOTE DESKTOP access revoked.");
    EXPECT_EQ(texts::kindWord({}), "REMOTE DESKTOP");
    EXPECT_EQ(texts::auditTitle({}), " Audit Log");
}

// Privilege labels, summaries, questions, dialog titles and toasts come from the catalogue:
// in German none stays English.
TEST(RemoteDesktopGrantTexts, GermanTextsComeFromTheCatalogue)
{
    LocalizationScope german;
    // The locale has to be set before the table below, because its texts are made while the array
    // is filled and not when the loop compares them.
    german.setLocale(QLocale(QLocale::German));
    // This grant has no host label and the next one does, so the revoke questions cover both the
    // general and the named heading.
    const QJsonObject managed{{"protocol", "vnc"}, {"remote_username", "trvx_ann"}};
    const QJsonObject existing{{"host_label", "Design PC"}, {"remote_username", "owner"}, {"managed_account", false}};
    // Only the label and the protocol are set, as these are what the set-up subtitle shows next to
    // the user name.
    RemoteDesktopHost host;
    host.label = "Design PC";
    host.protocol = "vnc";
    // Questions have several lines; section('\n', 0, 0) keeps the first, so for them only the
    // heading is compared.
    const std::pair<QString, QString> cases[] = {
        {texts::privilegeLabel({{"protocol", "rdp"}, {"server_privilege", "passwordless_sudo"}}),
         "Lokaler Administrator"},
        {texts::privilegeLabel({{"protocol", "vnc"}, {"server_privilege", "limited_passwordless_sudo"}}),
         "Eingeschränktes sudo"},
        {texts::privilegeLabel(managed), "Kein sudo"},
        {texts::permissionSummary({{"view_only", true}}), "Nur ansehen · Keine Zwischenablage · Keine Dateiübertragung"},
        {texts::permissionSummary({{"allow_clipboard", true}, {"allow_file_transfer", true}}),
         "Standardberechtigungen"},
        {texts::tileCaption(3) + " | " + texts::tileCaption(4), "Protokoll | Zuletzt geprüft"},
        {texts::notVerified(), "Nicht geprüft"},
        {texts::kindWord({}), "REMOTE-DESKTOP"},
        {texts::existingRevoked({}), "REMOTE-DESKTOP-Zugriff widerrufen."},
        {texts::auditTitle(managed), "VNC-Prüfprotokoll"},
        {texts::verifySubtitle(managed), "VNC als trvx_ann"},
        {texts::statusQuestion(managed, "enable").section('\n', 0, 0),
         "Möchten Sie diesen Remote-Desktop erneut freigeben?"},
        {texts::revokeQuestion(managed).section('\n', 0, 0), "Zugriff auf diesen Remote-Desktop widerrufen?"},
        {texts::revokeQuestion(existing).section('\n', 0, 0), "Zugriff auf Design PC dauerhaft entfernen?"},
        {texts::addTitle("VNC"), "VNC-Zugriff hinzufügen"},
        {texts::addSubtitle("VNC", false),
         "Das vorhandene gespeicherte Konto des ausgewählten Hosts mit dem Mitglied teilen."},
        {texts::managedHint("RDP", true), "Ein eigenes RDP-Konto auf dem ausgewählten Host anlegen."},
        {texts::shareAccess(), "Zugriff freigeben"},
        {texts::allHostsAssigned("VNC"), "Alle verfügbaren VNC-Hosts sind diesem Mitglied bereits zugewiesen."},
        {texts::setUpSubtitle(host, "trvx_ann"), "Design PC · legt trvx_ann an und prüft VNC"},
        {texts::provisioningFailed("RDP"), "Die RDP-Einrichtung ist fehlgeschlagen."},
    };
    for (const auto &[shown, expected] : cases)
        EXPECT_EQ(shown, expected);
}

// The card's account line names the role and the privilege as the dialogs do, in the
// user's language; a role the app does not know stays as stored.
TEST(RemoteDesktopGrantTexts, TheCardsAccountLineNamesRoleAndPrivilege)
{
    const QJsonObject vnc{{"id", 4}, {"protocol", "vnc"}, {"remote_username", "trvx_ann"}, {"hostname", "desk"},
                          {"port", 5900}, {"role", "operator"}, {"server_privilege", "limited_passwordless_sudo"},
                          {"status", "verification_failed"}};
    // "auditor" is the role that is not known: it keeps its small letter in both languages, while
    // "operator" becomes "Operator".
    const QJsonObject rdp{{"id", 5}, {"protocol", "rdp"}, {"remote_username", "trvx_bo"}, {"hostname", "win"},
                          {"port", 3389}, {"role", "auditor"}, {"server_privilege", "passwordless_sudo"}};
    // With user, host and port missing, the address shrinks to its bare separators "@:". The role
    // falls back to developer and the privilege to no sudo, and both of these defaults are
    // translated.
    const QJsonObject bare{{"id", 6}, {"protocol", "vnc"}};
    EXPECT_EQ(remoteDesktopGrantCard(vnc, {}).address, "trvx_ann@desk:5900 · VNC · Operator · Limited sudo");
    EXPECT_EQ(remoteDesktopGrantCard(rdp, {}).address, "trvx_bo@win:3389 · RDP · auditor · Local administrator");
    EXPECT_EQ(remoteDesktopGrantCard(bare, {}).address, "@: · VNC · Developer · No sudo");

    LocalizationScope german;
    // Switched only after the English checks. The cards are built again below from the same JSON,
    // since a card carries finished texts.
    german.setLocale(QLocale(QLocale::German));
    const AccessCard card = remoteDesktopGrantCard(vnc, QString("verify"));
    EXPECT_EQ(card.address, "trvx_ann@desk:5900 · VNC · Operator · Eingeschränktes sudo");
    EXPECT_EQ(card.status, "Prüfung fehlgeschlagen");
    // The action passed in above fills busyWord. If it were not set, value_or would give an empty
    // text and the comparison would fail cleanly.
    EXPECT_EQ(card.busyWord.value_or(""), "Wird geprüft");
    EXPECT_EQ(remoteDesktopGrantCard(rdp, {}).address, "trvx_bo@win:3389 · RDP · auditor · Lokaler Administrator");
    EXPECT_EQ(remoteDesktopGrantCard(bare, {}).address, "@: · VNC · Entwickler · Kein sudo");
}
