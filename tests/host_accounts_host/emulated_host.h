/*
 * Runs a second sshd from a temporary folder and shares a JSON state file with the emulator script
 * behind it. A subclass names through ownerMatch() whose commands are forced into the emulator;
 * startEmulator() then writes the state, starts the server and logs in once as the owner. After
 * that a test builds requests for the new port, logs in as a member, and reads or changes the
 * state between steps. No destructor ends the server, so the test has to call stopEmulator().
 */
#pragma once

// A Windows or macOS host played by fake_system.py behind a second sshd of the test host:
// the owner's commands go to the emulator (its forced command), and sshd asks the
// emulator which keys a user's login accepts.
#include "host_account_rig.h"

#include <QJsonDocument>
#include <sys/stat.h>

class EmulatedHost : protected HostAccountRig {
protected:
    // Copies the emulator into /usr/local/bin, writes its state and starts the sshd on `port`.
    void startEmulator(int port, const QJsonObject &initial)
    {
        // A failed assertion leaves this method only; the caller runs on unless it checks for a
        // fatal failure itself.
        ASSERT_TRUE(state.isValid());
        _port = port;
        ::chmod(state.path().toLocal8Bit().constData(), 0777);
        // QFile::copy() does not overwrite, so a copy left by an earlier test has to go first.
        QFile::remove("/usr/local/bin/fake_system.py");
        ASSERT_TRUE(QFile::copy(TARVEX_FAKE_SYSTEM, "/usr/local/bin/fake_system.py"));
        ::chmod("/usr/local/bin/fake_system.py", 0755);
        // These three keys replace whatever the caller gave under the same names.
        QJsonObject json = initial;
        json.insert("owner", host.owner().name);
        json.insert("log", QJsonArray{});
        json.insert("passwords", QJsonArray{host.owner().password});
        writeState(json);
        const QString config = state.filePath("sshd_config");
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // arg(port) fills %1 and the second call fills %2 to %5, with the state folder going in
        // twice as %4. The %u is no marker for QString and reaches sshd, which puts the login name
        // there. The Match block stays last because it applies to what follows it.
        file.write(QStringLiteral("ListenAddress 127.0.0.1:%1\nHostKey %2\nPidFile %3\nUsePAM yes\nPasswordAuthentication yes\n"
                                  "KbdInteractiveAuthentication no\nPermitRootLogin no\nLogLevel VERBOSE\nAuthorizedKeysFile none\n"
                                  "AuthorizedKeysCommand /usr/local/bin/fake_system.py %4 keys %u\n"
                                  "AuthorizedKeysCommandUser root\nMatch User %5\n  ForceCommand /usr/local/bin/fake_system.py %4\n")
                       .arg(port)
                       .arg(host.path("host_ed25519"), state.filePath("sshd.pid"), state.path(), ownerMatch())
                       .toUtf8());
        file.close();
        // sshd goes into the background, so exit code 0 does not yet prove that the port answers;
        // the wait below does.
        const Ran started = runProgram("/usr/sbin/sshd", {"-f", config, "-E", state.filePath("sshd.log")});
        ASSERT_EQ(started.exitCode, 0) << started.err.toStdString();
        ASSERT_TRUE(waitUntil([port] {
            return runProgram("bash", {"-c", QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1").arg(port)}).exitCode == 0;
        }, 30000));
        SshClient client;
        SshConnectOptions options;
        options.host = "127.0.0.1";
        options.port = port;
        options.username = host.owner().name;
        options.password = host.owner().password;
        // Says yes to the unknown key of this port, on the same knownHosts the service under test
        // uses.
        const HostKeyPrompter trust = [](HostKeyPrompt) -> QCoro::Task<bool> { co_return true; };
        runTask(client.connectToHost(options, knownHostsCheck(knownHosts, "127.0.0.1", port, trust)), kHostLimitMs);
        client.close();
    }
    // pkill -f compares whole command lines, and the temporary config path sets this server apart
    // from the host's other sshd.
    void stopEmulator() { runProgram("pkill", {"-f", state.filePath("sshd_config")}); }

    // Who gets the emulator as forced command: Windows runs everybody's commands there.
    virtual QString ownerMatch() const = 0;

    // State and lock are open to all accounts because the emulator runs as root when sshd asks for
    // keys and as the logged-in user when it is the forced command.
    void writeState(const QJsonObject &json)
    {
        QFile file(state.filePath("state.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(json).toJson());
        file.close();
        ::chmod(file.fileName().toLocal8Bit().constData(), 0666);
        QFile lock(state.filePath("state.json.lock"));
        lock.open(QIODevice::WriteOnly);
        lock.close();
        ::chmod(lock.fileName().toLocal8Bit().constData(), 0666);
    }
    // A missing or unreadable state file gives an empty object.
    QJsonObject readState() { return QJsonDocument::fromJson(readAll(state.filePath("state.json"))).object(); }
    // Changes one key of the state.
    void setState(const QString &key, const QJsonValue &value)
    {
        QJsonObject json = readState();
        json.insert(key, value);
        writeState(json);
    }
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    RemoteHostProvisionRequest emulatedRequest(const QString &user, const QString &level)
    {
        RemoteHostProvisionRequest request = this->request(user, host.owner());
        // The port has to be in the JSON before Host::fromJson() reads it, or the two forms of the
        // host would differ.
        request.hostJson.insert("port", _port);
        request.host = Host::fromJson(request.hostJson);
        request.sudoLevel = level;
        request.passwordlessSudo = level != sudo_level::kNone;
        request.limitedSudoCommands = level == sudo_level::kLimited ? QStringList{"/usr/bin/id"} : QStringList{};
        return request;
    }
    Ran login(const QString &user, const QString &key, const QStringList &command = {"whoami"})
    {
        return ssh(user, key, command, "127.0.0.1", {}, {"-p", QString::number(_port)});
    }
    // The step labels of a result, for failure messages and order checks.
    static QStringList labelsOf(const QList<RemoteProvisionStep> &steps)
    {
        QStringList labels;
        for (const RemoteProvisionStep &step : steps)
            labels << step.label + (step.ok ? "" : " (failed)");
        return labels;
    }

    QTemporaryDir state;

private:
    int _port = 0;
};
