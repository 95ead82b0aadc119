/*
 * Pins down the pure functions behind port forwarding rules with tables of cases. Stored rows go
 * in as JSON and come out as a line of text or as the body for a copy. Dialog entries go in as raw
 * text, are validated against the known hosts and turned into the target that gets sealed. The
 * kind decides much of the outcome: which end listens, which ports are allowed and whether the
 * bind address counts.
 */
#include "l10n/localization_scope.h"
#include "inventory/host.h"
#include "features/forwarding/port_forward_rule.h"

#include <gtest/gtest.h>

namespace prule = port_forward_rule;

namespace {

// A field listed twice keeps its last value, because insert replaces an existing key.
QJsonObject row(std::initializer_list<QPair<QString, QJsonValue>> fields)
{
    QJsonObject out;
    for (const auto &[key, value] : fields)
        out.insert(key, value);
    return out;
}

} // namespace

TEST(PortForwardRule, RuleTextsShowWhereTrafficGoes)
{
    const struct {
        const char *name;
        QJsonObject row;
        QString text;
    } cases[] = {
        {"local", row({{"type", "local"}, {"local_port", 8080}, {"remote_host", "db"}, {"remote_port", 5432}}),
         "localhost:8080 \u2192 db:5432"},
        {"remote without remote host", row({{"type", "remote"}, {"local_port", 3000}, {"remote_port", 9000}}),
         "localhost:9000 \u2192 localhost:3000"},
        {"dynamic", row({{"type", "dynamic"}, {"local_port", 1080}}), "SOCKS :1080"},
        {"no type counts as local", row({{"local_port", 8080}, {"remote_host", "db"}, {"remote_port", 80}}),
         "localhost:8080 \u2192 db:80"},
        {"unknown type", row({{"type", "tunnel"}, {"local_port", 1}, {"remote_port", 2}}), "1 \u2192 2"},
        {"ports missing", row({{"type", "local"}}), "localhost: \u2192 localhost:"},
        {"vault locked", row({{"type", "local"}, {"decrypt_error", "vault_locked"}}), "Vault locked"},
        {"other vault", row({{"type", "local"}, {"decrypt_error", "SodiumError"}}), "Recreate required"},
        {"no sealed target", row({{"type", "local"}, {"decrypt_error", "missing_target"}}), "Recreate required"},
        // A listener other machines can reach says so.
        {"local open to the network", row({{"type", "local"}, {"local_port", 8080}, {"remote_host", "db"}, {"remote_port", 5432},
                                           {"bind_address", "0.0.0.0"}}),
         "0.0.0.0:8080 \u2192 db:5432"},
        {"remote open to the network", row({{"type", "remote"}, {"local_port", 3000}, {"remote_port", 9000},
                                            {"remote_host", "127.0.0.1"}, {"bind_address", "0.0.0.0"}}),
         "0.0.0.0:9000 \u2192 localhost:3000"},
        {"SOCKS on a LAN address", row({{"type", "dynamic"}, {"local_port", 1080}, {"bind_address", "192.168.1.4"}}),
         "SOCKS 192.168.1.4:1080"},
        {"loopback spelled out", row({{"type", "dynamic"}, {"local_port", 1080}, {"bind_address", "127.0.0.2"}}), "SOCKS :1080"},
    };
    for (const auto &testCase : cases) {
        // Names the failing case, since the expectation below has the same source line for each of
        // them.
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(prule::ruleText(testCase.row), testCase.text);
    }
}

TEST(PortForwardRule, DuplicateSendsOnlyWhatTheRuleDialogWrites)
{
    // The row mixes stored fields with ones added for display, such as the host's label and the
    // readable target. The copy takes over the encrypted fields unchanged, so it can be built even
    // though this row carries a decrypt_error.
    const QJsonObject display{{"id", 4}, {"label", "web"}, {"type", "local"}, {"host_id", 2}, {"local_port", 8080},
                              {"encrypted_blob", "b"}, {"nonce", "n"}, {"encrypted_port_forward_key", "k"},
                              {"remote_host", "db"}, {"remote_port", 5432}, {"bind_address", "127.0.0.1"},
                              {"host_label", "Web"}, {"host_hostname", "web.example"}, {"active", true},
                              {"decrypt_error", "vault_locked"}, {"created_at", "2026-01-01"}};
    EXPECT_EQ(prule::duplicateBody(display),
              (QJsonObject{{"label", "web (Copy)"}, {"type", "local"}, {"host_id", 2}, {"local_port", 8080},
                           {"encrypted_blob", "b"}, {"nonce", "n"}, {"encrypted_port_forward_key", "k"}}));
}

TEST(PortForwardRule, EntriesAreCheckedFieldByField)
{
    // The expected messages are English text, so the test runs inside a localization scope of its
    // own.
    LocalizationScope scope;
    Host shared;
    shared.id = 7;
    shared.isTeamHost = true;
    // Just the right to remote forwards is withdrawn. The last case relies on local forwards still
    // being allowed by the defaults of a host.
    shared.allowPortForwardRemote = false;
    Host own;
    own.id = 8;
    const QList<Host> hosts{shared, own};
    // Ports are passed as text, the way they are typed, so entries such as "http" or "70000" can
    // reach the validation.
    const auto form = [](const QString &kind, std::optional<qint64> host, const QString &label, const QString &local,
                         const QString &remoteHost = {}, const QString &remotePort = {}, const QString &bind = {}) {
        prule::Form f;
        f.kind = kind;
        f.hostId = host;
        f.label = label;
        f.localPort = local;
        f.remoteHost = remoteHost;
        f.remotePort = remotePort;
        f.bindAddress = bind;
        return f;
    };
    using E = prule::FormErrors;
    // Expected errors are written by position: label, host, form, local port, remote host, remote
    // port, bind address. A changed order of these fields would shift the messages in the table.
    // The 1024 limit applies to the port opened on this machine, so 1023 fails and 1024 passes for
    // SOCKS, while a remote rule may name 80 as its local port. Blanks around a host are accepted,
    // blanks inside it are not.
    const struct {
        const char *name;
        prule::Form form;
        E errors;
    } cases[] = {
        {"dynamic, all empty", form("dynamic", {}, "", ""), E{"Label is required", "Host is required", {}, "Local Port is required"}},
        {"local, all empty", form("local", {}, " ", ""),
         E{"Label is required", "Host is required", {}, "Local Port is required", "Remote Host is required", "Remote Port is required"}},
        {"SOCKS below 1024", form("dynamic", 8, "s", "1023"), E{{}, {}, {}, "SOCKS Port must be 1024 or higher."}},
        {"SOCKS at 1024", form("dynamic", 8, "s", "1024"), E{}},
        {"remote may use 80", form("remote", 8, "r", "80", {}, "8080"), E{}},
        {"local may not use 80", form("local", 8, "l", "80", "db", "5432"), E{{}, {}, {}, "Local Port must be 1024 or higher."}},
        {"port too large", form("dynamic", 8, "s", "70000"), E{{}, {}, {}, "Port must be between 1 and 65535"}},
        {"port not a number", form("dynamic", 8, "s", "http"), E{{}, {}, {}, "Port must be a valid number"}},
        {"remote port zero", form("local", 8, "l", "8080", "db", "0"), E{{}, {}, {}, {}, {}, "Port must be between 1 and 65535"}},
        {"blank inside the remote host", form("local", 8, "l", "8080", "my host", "22"), E{{}, {}, {}, {}, "Remote host cannot contain spaces."}},
        {"blanks around the remote host", form("local", 8, "l", "8080", "  db  ", "22"), E{}},
        {"blank inside the bind address", form("remote", 8, "r", "3000", {}, "9000", "0.0.0 .0"),
         E{{}, {}, {}, {}, {}, {}, "Bind address cannot contain spaces."}},
        {"shared host without the right", form("remote", 7, "r", "3000", {}, "9000"),
         E{{}, {}, "Remote Forward is not allowed for this shared host."}},
        {"shared host, allowed kind", form("local", 7, "l", "8080", "db", "22"), E{}},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const E errors = prule::validate(testCase.form, hosts);
        // The fields are compared one at a time, so a failure tells which field got the wrong
        // message.
        EXPECT_EQ(errors.label, testCase.errors.label);
        EXPECT_EQ(errors.host, testCase.errors.host);
        EXPECT_EQ(errors.form, testCase.errors.form);
        EXPECT_EQ(errors.localPort, testCase.errors.localPort);
        EXPECT_EQ(errors.remoteHost, testCase.errors.remoteHost);
        EXPECT_EQ(errors.remotePort, testCase.errors.remotePort);
        EXPECT_EQ(errors.bindAddress, testCase.errors.bindAddress);
        EXPECT_EQ(errors.any(), testCase.errors.any());
    }
}

TEST(PortForwardRule, OnlyARemoteRuleListensBeyondLoopbackAndThenOnlyWhenConfirmed)
{
    const struct {
        const char *kind;
        const char *bind;
        const char *stored;
        bool confirm;
    } cases[] = {
        {"local", "", "127.0.0.1", false},
        // The dialog hides the field for these kinds: whatever it holds is not used.
        {"local", "0.0.0.0", "127.0.0.1", false},
        {"dynamic", "192.168.1.4", "127.0.0.1", false},
        {"remote", "", "127.0.0.1", false},
        {"remote", "localhost", "localhost", false},
        {"remote", "::1", "::1", false},
        {"remote", " 0.0.0.0 ", "0.0.0.0", true},
        {"remote", "10.0.0.5", "10.0.0.5", true},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(std::string(testCase.kind) + " " + testCase.bind);
        prule::Form form;
        form.kind = QString::fromLatin1(testCase.kind);
        form.bindAddress = QString::fromLatin1(testCase.bind);
        // The same target is entered for each kind: the blanks must go and the port text must
        // become the number 5432.
        form.remoteHost = QStringLiteral(" db ");
        form.remotePort = QStringLiteral("5432");
        const QJsonObject target = prule::sealedTarget(form);
        EXPECT_EQ(target.value("bind_address"), QString::fromLatin1(testCase.stored));
        EXPECT_EQ(target.value("remote_host"), "db");
        EXPECT_EQ(target.value("remote_port"), 5432);
        EXPECT_EQ(prule::needsBindConfirmation(form), testCase.confirm);
    }
    // An untouched form still yields three keys. The missing port is an explicit JSON null, which
    // differs from 0 and from an absent key in this comparison.
    prule::Form empty;
    EXPECT_EQ(prule::sealedTarget(empty),
              (QJsonObject{{"remote_host", "127.0.0.1"}, {"remote_port", QJsonValue()}, {"bind_address", "127.0.0.1"}}));
}

// A rule's kind badge reads in the user's language, like the rest of its card.
TEST(PortForwardRule, KindBadgesReadInTheUsersLanguage)
{
    LocalizationScope german;
    // The locale has to be set before typeBadge is called, as the text is looked up during the
    // call. "SOCKS" is the same in both languages.
    german.setLocale(QLocale(QLocale::German));
    const struct {
        const char *kind;
        const char *text;
    } cases[] = {{"local", "Lokal"}, {"remote", "Entfernt"}, {"dynamic", "SOCKS"}};
    for (const auto &c : cases)
        EXPECT_EQ(prule::typeBadge(QString::fromLatin1(c.kind)).text, QString::fromUtf8(c.text)) << c.kind;
}
