/*
 * Checks how the device id is made, kept and renewed. The id is the SHA-256 of machine id, network
 * address and disk UUID joined by colons, and a part that cannot be read stays empty. An id
 * already in the preference store is used in place of a new one, and clear() removes it from store
 * and memory. The fixture replaces the system's files by a temporary directory and its commands by
 * a function, so most tests do not depend on the machine they run on.
 */
#include "memory_preference_store.h"
#include "cloud/network_device_id_service.h"
#include "cloud/sentry_reporter.h"
#include "test_loop.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <gtest/gtest.h>

namespace {

using CommandResult = NetworkDeviceIdService::CommandResult;

struct DeviceIdFixture : ::testing::Test {
    QTemporaryDir root;
    MemoryPreferenceStore preferences;
    QStringList reported;
    // Collects just the names of the reported operations, which is what the tests compare.
    SentryReporter reporter{[this](const ErrorReport &report, const QList<Breadcrumb> &) { reported << report.operation; }};
    QStringList commands;
    std::function<CommandResult(const QString &)> commandResult = [](const QString &) { return CommandResult{}; };

    void writeFile(const QString &relative, const QByteArray &content)
    {
        const QString path = root.filePath(relative);
        // Opening a file for writing does not create its directories, so they are made first.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    void addInterface(const QString &name, const QByteArray &address) { writeFile("net/" + name + "/address", address); }

    NetworkDeviceIdService::Sources sources()
    {
        NetworkDeviceIdService::Sources s;
        s.machineIdFile = root.filePath("machine-id");
        s.netClassDir = root.filePath("net");
        // The strings are taken by value, so they live in the coroutine's own frame and do not
        // depend on the caller's copies.
        s.run = [this](QString program, QStringList arguments) -> QCoro::Task<CommandResult> {
            commands << program + " " + arguments.join(' ');
            co_return commandResult(program);
        };
        return s;
    }
};

// Works out the expected id independently of the service, from the joined text.
QString sha(const QByteArray &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

} // namespace

TEST(NetworkDeviceId, VirtualInterfaceNames)
{
    // "LO" and "BLUETOOTH-pan" show that case does not matter, and "MyVirtualNic" that the word
    // may stand inside a name.
    for (const char *name : {"lo", "LO", "docker0", "br-1a2b", "veth12", "virbr0", "vnet3", "vmnet8", "utun2", "awdl0",
                             "llw0", "tap0", "tun0", "vEthernet (WSL)", "MyVirtualNic", "Loopback2", "BLUETOOTH-pan"})
        EXPECT_TRUE(NetworkDeviceIdService::isVirtualInterface(name)) << name;
    // "lo0x" begins like a loopback name but is accepted, so "lo" is not matched as a bare prefix.
    for (const char *name : {"eth0", "enp3s0", "wlan0", "wlp2s0", "eno1", "lo0x"})
        EXPECT_FALSE(NetworkDeviceIdService::isVirtualInterface(name)) << name;
}

TEST_F(DeviceIdFixture, DerivesFromMachineFirstPhysicalInterfaceAndDisk)
{
    writeFile("machine-id", "  abc123\n");
    // Of these five, docker0 and lo are virtual and eth0 has an all-zero address, so wlan0 is the
    // first by name that counts; zz9 comes too late. The spaces and line ends around the values
    // must not get into the hash, while the letter case of the address is kept.
    addInterface("docker0", "02:42:ac:11:00:02\n");
    addInterface("lo", "00:00:00:00:00:00\n");
    addInterface("eth0", "00:00:00:00:00:00\n");
    addInterface("wlan0", " AA:bb:cc:dd:ee:ff \n");
    addInterface("zz9", "11:11:11:11:11:11\n");
    commandResult = [](const QString &program) {
        // The device named by findmnt, without its line end, becomes the argument of blkid, as the
        // recorded commands below confirm.
        return program == "findmnt" ? CommandResult{0, "/dev/sda2\n"} : CommandResult{0, " 1234-ABCD\n"};
    };
    NetworkDeviceIdService service(preferences, reporter, sources());
    const QString id = runTask(service.getID());

    EXPECT_EQ(id, sha("abc123:AA:bb:cc:dd:ee:ff:1234-ABCD"));
    EXPECT_EQ(commands, QStringList({"findmnt -n -o SOURCE /", "blkid -s UUID -o value /dev/sda2"}));
    // SHA-256 gives 32 bytes, written as 64 hex digits.
    EXPECT_EQ(id.size(), 64);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(id).hasMatch());
    EXPECT_EQ(preferences.values.value("trvx-private-device-id"), id);
}

TEST_F(DeviceIdFixture, NothingToReadGivesTheHashOfTwoColons)
{
    addInterface("lo", "00:00:00:00:00:00");
    addInterface("virbr0", "52:54:00:00:00:01");
    // The command prints a device but exits with 1, so its output must not be used. With no
    // machine id and no physical interface either, three empty parts joined by colons leave "::".
    commandResult = [](const QString &) { return CommandResult{1, "/dev/x"}; };
    NetworkDeviceIdService service(preferences, reporter, sources());
    EXPECT_EQ(runTask(service.getID()), sha("::"));
    EXPECT_EQ(commands.size(), 1) << "blkid is not asked when findmnt fails";
}

TEST_F(DeviceIdFixture, StoredIdIsKeptAndCachedUntilCleared)
{
    // The stored text is returned as it is, although it does not look like a hash.
    preferences.values.insert("trvx-private-device-id", "from-an-earlier-run");
    NetworkDeviceIdService service(preferences, reporter, sources());
    EXPECT_EQ(runTask(service.getID()), "from-an-earlier-run");
    // The store counts its reads; an unchanged count after the second call proves that it was not
    // asked again.
    const int reads = preferences.reads;
    EXPECT_EQ(runTask(service.getID()), "from-an-earlier-run");
    EXPECT_EQ(preferences.reads, reads) << "the second call is served from memory";

    runTask(service.clear());
    EXPECT_FALSE(preferences.values.contains("trvx-private-device-id"));
    const QString fresh = runTask(service.getID());
    EXPECT_EQ(fresh.size(), 64);
    EXPECT_EQ(preferences.values.value("trvx-private-device-id"), fresh);
}

TEST_F(DeviceIdFixture, EmptyStoredIdIsReplacedAndFailuresAreReportedOrPassedOn)
{
    // An empty stored value counts as no id, so a new one is derived.
    preferences.values.insert("trvx-private-device-id", "");
    NetworkDeviceIdService::Sources s = sources();
    s.run = [](QString program, QStringList) -> QCoro::Task<CommandResult> {
        throw AppError("Cannot run " + program);
        // This line is not reached, but it makes the lambda a coroutine: the error is then kept in
        // the task and thrown where it is awaited, not at the call.
        co_return CommandResult{};
    };
    NetworkDeviceIdService service(preferences, reporter, s);
    EXPECT_EQ(runTask(service.getID()).size(), 64);
    // The failed disk lookup is reported under its name, and the id is still made from the other
    // parts.
    EXPECT_EQ(reported, QStringList({"networkDeviceId.diskId"}));

    NetworkDeviceIdService broken(preferences, reporter, sources());
    // Removes the id stored by the first service. Without this the second would find it, write
    // nothing and not meet the failing store; the removal has to come before writes are made to
    // fail.
    runTask(broken.clear());
    preferences.failWrites = true;
    EXPECT_THROW(runTask(broken.getID()), AppError);
}

TEST_F(DeviceIdFixture, AServiceGoneWhileTheIdIsMadeStoresNothing)
{
    writeFile("machine-id", "abc123\n");
    // The disk lookup takes a while, as a real process does.
    QTimer answered;
    answered.setSingleShot(true);
    NetworkDeviceIdService::Sources s = sources();
    s.run = [&](QString, QStringList) -> QCoro::Task<CommandResult> {
        co_await qCoro(&answered, &QTimer::timeout);
        co_return CommandResult{1, QString()};
    };
    auto service = std::make_unique<NetworkDeviceIdService>(preferences, reporter, s);
    // A QCoro task starts running when it is called, so getID() is already under way when the
    // service is destroyed. The timer is started after that, which holds back the lookup's result
    // until the service is gone.
    QCoro::Task<QString> making = service->getID();
    service.reset();
    answered.start(0);

    // The lookup ends with exit code 1 and there are no interfaces, so just the machine id is left
    // before the two colons.
    EXPECT_EQ(runTask(std::move(making)), sha("abc123::")) << "the caller still gets the id";
    EXPECT_FALSE(preferences.values.contains("trvx-private-device-id"));
}

TEST(NetworkDeviceId, RunsOnThisMachine)
{
    MemoryPreferenceStore preferences;
    SentryReporter reporter;
    // Uses the real system's sources, so the form of the id can be checked but not its value.
    NetworkDeviceIdService service(preferences, reporter);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(runTask(service.getID())).hasMatch());
    // A program that cannot be started throws, while one that runs and exits with an error returns
    // its exit code, as the next line shows.
    EXPECT_THROW(runTask(NetworkDeviceIdService::runProgram("tarvex-no-such-program", {})), AppError);
    EXPECT_EQ(runTask(NetworkDeviceIdService::runProgram("sh", {"-c", "echo hi; exit 3"})).exitCode, 3);
}
