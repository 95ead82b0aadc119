#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/monitoring/monitor_install_commands.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using monitor_install_commands::HostSystem;

MonitorInstallTarget target(std::optional<QString> os)
{
    return {.remoteOs = std::move(os),
            .fileStoreUrl = QStringLiteral("https://files.example/"),
            .backendUrl = QStringLiteral("https://api.example/api"),
            .hostId = 7,
            .monitorId = 12,
            .token = QStringLiteral("tok-'secret"),
            .password = QStringLiteral("pass word"),
            .sums = {QStringLiteral("1.0.0"), QString(64, QLatin1Char('a')), QString(64, QLatin1Char('b'))}};
}

// What the host runs, readable: the decoded text of a bash -c or PowerShell command.
QString decodedScript(const QString &command)
{
    static const QRegularExpression base64(QStringLiteral("'([A-Za-z0-9+/=]{40,})'|EncodedCommand ([A-Za-z0-9+/=]+)"));
    if (command.startsWith(QStringLiteral("/bin/sh -c '")))
        return command.mid(12, command.size() - 13).replace(QStringLiteral("'\"'\"'"), QStringLiteral("'"));
    const auto match = base64.match(command);
    if (!match.hasMatch())
        return command;
    if (!match.captured(1).isEmpty())
        return QString::fromUtf8(QByteArray::fromBase64(match.captured(1).toLatin1()));
    const QByteArray utf16 = QByteArray::fromBase64(match.captured(2).toLatin1());
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData()), utf16.size() / 2);
}

FailureKind kindOf(const std::function<void()> &build)
{
    try {
        build();
    } catch (const AppError &failure) {
        return failure.failureKind();
    }
    return FailureKind::Unexpected;
}

} // namespace

TEST(MonitorInstallCommands, TheSystemChoosesTheForm)
{
    const struct {
        std::optional<QString> os;
        std::optional<HostSystem> install;
        HostSystem uninstall;
    } cases[] = {
        {QStringLiteral("Windows Server 2022"), HostSystem::Windows, HostSystem::Windows},
        {QStringLiteral(" WINDOWS "), HostSystem::Windows, HostSystem::Windows},
        {QStringLiteral("Ubuntu 22.04"), HostSystem::Posix, HostSystem::Posix},
        {QStringLiteral("macOS"), HostSystem::MacOs, HostSystem::MacOs},
        {QStringLiteral("Darwin"), HostSystem::MacOs, HostSystem::MacOs},
        {QStringLiteral("unknown"), std::nullopt, HostSystem::Posix},
        {QStringLiteral(""), std::nullopt, HostSystem::Posix},
        {std::nullopt, std::nullopt, HostSystem::Posix},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(monitor_install_commands::installSystem(c.os), c.install) << c.os.value_or("none").toStdString();
        EXPECT_EQ(monitor_install_commands::uninstallSystem(c.os), c.uninstall) << c.os.value_or("none").toStdString();
    }
    EXPECT_EQ(kindOf([] { monitor_install_commands::install(target(QStringLiteral("unknown"))); }), FailureKind::MonitorNeedsOs);
}

TEST(MonitorInstallCommands, SecretsGoOnStandardInputAndTheScriptRunsOnlyWhenItsSumMatches)
{
    for (const char *os : {"linux", "macos", "windows"}) {
        const MonitorHostCommand command = monitor_install_commands::install(target(QString::fromLatin1(os)));
        const QString script = decodedScript(command.command);
        for (const QString &secret : {QStringLiteral("tok-'secret"), QStringLiteral("pass word")}) {
            EXPECT_FALSE(command.command.contains(secret)) << os;
            EXPECT_FALSE(script.contains(secret)) << os << ": no secret in the script's text";
        }
        EXPECT_TRUE(command.input.contains("tok-'secret\n")) << os;
        EXPECT_FALSE(script.contains(QStringLiteral("--monitor-token ")) || script.contains(QStringLiteral("-MonitorToken ")))
            << os << ": the token travels in a file";
    }
    const QString posix = decodedScript(monitor_install_commands::install(target(QStringLiteral("linux"))).command);
    EXPECT_TRUE(posix.contains("https://files.example/storage/v1/object/public/tarvex-apps/monitor/agent.sh"));
    EXPECT_TRUE(posix.contains("--proto '=https'")) << "certificates checked, no downgrade";
    EXPECT_TRUE(posix.contains(QString(64, QLatin1Char('a'))));
    EXPECT_LT(posix.indexOf("does not match its checksum"), posix.indexOf("sh \"$d/agent.sh\"")) << "checked before it runs";
    const QString windows = decodedScript(monitor_install_commands::install(target(QStringLiteral("windows"))).command);
    EXPECT_TRUE(windows.contains("tarvex-apps/monitor/agent.ps1"));
    EXPECT_TRUE(windows.contains("Get-FileHash") && windows.contains(QString(64, QLatin1Char('b'))));
    EXPECT_TRUE(windows.contains("[Console]::In.ReadLine()"));

    MonitorInstallTarget badSum = target(QStringLiteral("linux"));
    badSum.sums.shSha256 = QStringLiteral("'; rm -rf / #");
    EXPECT_EQ(kindOf([&] { monitor_install_commands::install(badSum); }), FailureKind::CloudInvalidResponse);
}

TEST(MonitorInstallCommands, PlainHttpOnlyToThisComputer)
{
    const struct {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://api.example/api", true},  {"http://127.0.0.1:8787/api", true}, {"http://localhost:8787", true},
        {"http://[::1]:8787/api", true},    {"http://127.8.0.1/api", true},      {"http://api.example/api", false},
        {"http://10.0.0.1:8787/api", false}, {"ftp://127.0.0.1/api", false},     {"", false},
    };
    for (const auto &c : cases) {
        const FailureKind kind = kindOf([&] { monitor_install_commands::requireSecureAddress(QString::fromLatin1(c.url)); });
        EXPECT_EQ(kind == FailureKind::Unexpected, c.allowed) << c.url;
    }
    MonitorInstallTarget plain = target(QStringLiteral("linux"));
    plain.backendUrl = QStringLiteral("http://api.example/api");
    EXPECT_EQ(kindOf([&] { monitor_install_commands::install(plain); }), FailureKind::MonitorAddressNotSecure);
}

// The removal ends the agent with pkill -f; a shell whose command line held the agent's
// name would end itself before the files go.
TEST(MonitorInstallCommands, RemovalNamesTheAgentOnlyInItsPkillPattern)
{
    for (const HostSystem system : {HostSystem::Posix, HostSystem::MacOs}) {
        const MonitorHostCommand command = monitor_install_commands::uninstall(system, QStringLiteral("sudo-password"));
        const QString script = decodedScript(command.command);
        EXPECT_TRUE(script.contains("pkill -f '[t]arvex-monitor-agent'"));
        EXPECT_FALSE(QString(command.command).contains("tarvex-monitor-agent"));
        EXPECT_FALSE(QString(script).remove("[t]arvex-monitor-agent").contains(QRegularExpression("tarvex-monitor-agent")));
        EXPECT_FALSE(script.contains("sudo-password"));
    }
    const QString windows = decodedScript(monitor_install_commands::uninstall(HostSystem::Windows, QString()).command);
    EXPECT_TRUE(windows.contains("Unregister-ScheduledTask -TaskName TarvexMonitorAgent"));

    EXPECT_EQ(monitor_install_commands::removedLayouts("noise\ntarvex-monitor-removed: system user\n"),
              (QStringList{"system", "user"}));
    EXPECT_TRUE(monitor_install_commands::removedLayouts("tarvex-monitor-removed:\n").isEmpty());
    EXPECT_TRUE(monitor_install_commands::removedLayouts("").isEmpty());
}
