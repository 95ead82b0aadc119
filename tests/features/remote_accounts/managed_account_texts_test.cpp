/*
 * Checks the text that managed remote accounts are built from: passwords, the policy summary, sudo
 * rules and the scripts for each system. Where a real parser exists, the test hands the text to
 * it, so visudo judges the rules and bash reads the POSIX scripts without running them. The
 * Windows script is decoded from its command line and searched for the lines that matter. No
 * account is created, but visudo and bash must be present at the paths used.
 */
#include "features/remote_accounts/managed_account_scripts.h"
#include "features/remote_accounts/managed_desktop_password.h"
#include "features/remote_accounts/permission_policy.h"
#include "remote_exec/managed_account_names.h"
#include "remote_exec/powershell_text.h"

#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ManagedDesktopPassword, HasTwentyFourCharactersOfEveryClassFromTheAlphabetOnly)
{
    // The sets leave out I, O, l, 0 and 1, which are easily misread when a password is typed by
    // hand. They hold 24, 25, 8 and 4 characters, which gives the 61 expected at the end.
    const QString upper = "ABCDEFGHJKLMNPQRSTUVWXYZ";
    const QString lower = "abcdefghijkmnopqrstuvwxyz";
    const QString digits = "23456789";
    const QString symbols = "!@#%";
    QSet<QString> seen;
    QSet<QChar> used;
    // 2000 passwords of 24 characters make 48000 draws, about 787 for each of the 61 characters if
    // they are drawn evenly. A character that never turns up therefore means it cannot be reached,
    // not that the run was unlucky.
    for (int draw = 0; draw < 2000; ++draw) {
        const QString password = generateManagedRemoteDesktopPassword();
        ASSERT_EQ(password.size(), 24);
        for (const QString &set : {upper, lower, digits, symbols})
            ASSERT_TRUE(std::any_of(password.begin(), password.end(), [&](QChar c) { return set.contains(c); }))
                << password.toStdString();
        for (const QChar c : password) {
            ASSERT_TRUE((upper + lower + digits + symbols).contains(c)) << password.toStdString();
            used.insert(c);
        }
        seen.insert(password);
    }
    EXPECT_EQ(seen.size(), 2000);
    EXPECT_EQ(used.size(), 61);
}

TEST(ManagedPermissionPolicy, NamesWhatTheGrantMeansOnEachSystem)
{
    const QJsonObject nothing{{"allowed_ips", QJsonArray{"10.0.0.1"}}, {"resource_limits", QJsonObject{{"cpu", 1}}}};
    QJsonObject everything;
    for (const char *key : {"allow_password_change", "allow_clipboard", "allow_audio", "allow_microphone",
                            "allow_multiple_monitors", "allow_drive_redirection", "allow_printer_redirection",
                            "allow_application_install", "allow_system_settings", "allow_user_management",
                            "allow_command_shell"})
        everything.insert(key, true);
    // The text "true" is not the boolean true, so this permission counts as not granted. Its row
    // below expects the same summary as empty permissions on Linux.
    QJsonObject textTrue = everything;
    textTrue.insert("allow_command_shell", "true");
    struct Case {
        QJsonObject permissions;
        bool rdp;
        QString system;
        QString privilege;
        QString text;
    };
    const QString notes = "Host policy notes: Allowed IPs require a host/network enforcement profile; resource limits are "
                          "retained as managed policy metadata; desktop application and system restrictions depend on "
                          "Windows edition and AppLocker/WDAC policy.";
    // A missing permission is treated like a refused one, which is why empty permissions still
    // bring the note on application and system restrictions. With everything granted there is
    // nothing to restrict, and on macOS a fixed default sentence takes the place of an empty text.
    const QList<Case> cases{
        {nothing, true, "windows", "none",
         "Account policy: managed account password changes blocked, standard Windows user.\n"
         "Tarvex client policy: clipboard blocked, audio playback blocked, microphone blocked, multiple monitors blocked, "
         "drive redirection unavailable, printer redirection unavailable.\n" + notes},
        {{}, false, "linux", "none",
         "Host policy notes: desktop application and system restrictions depend on Windows edition and AppLocker/WDAC policy."},
        {everything, true, "windows", "passwordless_sudo",
         "Account policy: managed account may change its password, local administrator."},
        {everything, false, "macos", "none", "Default managed permissions applied."},
        {textTrue, false, "linux", "none",
         "Host policy notes: desktop application and system restrictions depend on Windows edition and AppLocker/WDAC policy."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(managedPermissionPolicy(c.permissions, c.rdp, c.system, c.privilege), c.text) << c.text.toStdString();
}

// visudo itself judges the rules; limited sudo names only the read-only forms.
TEST(ManagedSudoRule, EveryPrivilegeGivesARuleVisudoAccepts)
{
    // Without a privilege there is no rule to write, so this case is left out of the visudo loop
    // below.
    EXPECT_EQ(managed_account_scripts::sudoRule("member1", "none"), "");
    EXPECT_EQ(managed_account_scripts::sudoRule("member1", "passwordless_sudo"), "member1 ALL=(ALL) NOPASSWD: ALL");
    const QString limited = managed_account_scripts::sudoRule("member-1", "limited_passwordless_sudo");
    EXPECT_TRUE(limited.contains("NOEXEC:"));
    EXPECT_TRUE(limited.contains("/usr/bin/systemctl status *, /usr/bin/journalctl --no-pager *"));
    EXPECT_TRUE(limited.contains("Defaults:member-1 env_reset"));
    QTemporaryDir dir;
    for (const QString &rule : {limited, managed_account_scripts::sudoRule("member1", "passwordless_sudo")}) {
        QFile file(dir.filePath("rule"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The rule comes without a line end, so one is added to make a complete sudoers line.
        file.write(rule.toUtf8() + '\n');
        // Closing writes out Qt's buffer; before that, visudo could read an empty or partial file.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::ReadGroup);
        QProcess visudo;
        // With -c and -f, visudo only checks the named file and does not open an editor or touch
        // the system's own sudoers.
        visudo.start("/usr/sbin/visudo", {"-cf", file.fileName()});
        // This also fails when visudo could not be started, so a missing program is not taken for
        // an accepted rule.
        ASSERT_TRUE(visudo.waitForFinished());
        EXPECT_EQ(visudo.exitCode(), 0) << rule.toStdString() << visudo.readAllStandardError().toStdString();
        // The file was made read-only above, so the next round could not open the same name for
        // writing if it were still there.
        file.remove();
    }
}

// Scripts are checked by bash's own parser; the Windows script carries the name as a
// literal that survives the encoding, U+2019 doubled.
TEST(ManagedAccountScripts, ParseAndQuoteTheNameForTheirShell)
{
    // The order matters: the quoting check further down picks the macOS provisioning script by its
    // index, 5.
    const QStringList posix{
        managed_account_scripts::linuxProvision("member1", true, "limited_passwordless_sudo"),
        managed_account_scripts::linuxProvision("member1", false, "none"),
        managed_account_scripts::linuxLifecycle("member1", true, "update", "passwordless_sudo"),
        managed_account_scripts::linuxLifecycle("member1", true, "disable", "none"),
        managed_account_scripts::linuxRollback("member1", "TARVEX_USER_CREATED=true"),
        managed_account_scripts::macosProvision("member1", "owner o'neil", true),
        managed_account_scripts::macosLifecycle("member1", "owner", "revoke", false),
        managed_account_scripts::macosRollback("member1", "owner", "TARVEX_VNC_USER_CREATED=true"),
    };
    for (const QString &script : posix) {
        QProcess bash;
        // With -n, bash parses the script and runs none of it, so account commands cannot reach
        // the machine running the tests.
        bash.start("/bin/bash", {"-n", "-c", script});
        ASSERT_TRUE(bash.waitForFinished());
        EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString() << script.toStdString();
    }
    // A single-quoted shell string cannot contain a single quote. The text is closed, the quote is
    // added between double quotes, and the string is opened again.
    EXPECT_TRUE(posix[5].contains("admin_user='owner o'\"'\"'neil'"));

    // PowerShell accepts U+2019 as a single quote too, so an undoubled one would end the literal
    // in the middle of the name.
    const QString name = QString::fromUtf8("o\u2019brien");
    const QString command = powershell_text::command(managed_account_scripts::windowsProvision(name, false, true));
    // The last word of the command is the script as base64 of UTF-16 text. Two bytes make one code
    // unit, hence the halved size in the next line; the cast relies on a little-endian machine, as
    // the encoding is little-endian.
    const QByteArray utf16 = QByteArray::fromBase64(command.section(' ', -1).toLatin1());
    const QString script = QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData()), utf16.size() / 2);
    EXPECT_TRUE(script.contains(QString::fromUtf8("$name = 'o\u2019\u2019brien'")));
    EXPECT_TRUE(script.contains("[Console]::In.ReadLine()"));
    EXPECT_TRUE(script.contains("'Tarvex Managed Remote Desktop User'"));
}

TEST(ManagedAccountScripts, WindowsBuiltInsAreKnownInAnyLetterCase)
{
    for (const char *name : {"Administrator", "GUEST", "defaultaccount", "WDAGUtilityAccount"})
        EXPECT_TRUE(managed_account_names::isWindowsBuiltIn(name)) << name;
    // Only the whole name counts: a longer name that merely begins like a built-in one is not
    // refused.
    EXPECT_FALSE(managed_account_names::isWindowsBuiltIn("administrators-team"));
}

} // namespace
