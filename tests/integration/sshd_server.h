#pragma once

#include <QHash>
#include <QPair>
#include <QStringList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "free_port.h"

// A real OpenSSH server on 127.0.0.1 for the SSH tests, prepared by sshd/prepare.sh in a
// temporary folder (needs root: it makes the test user once per machine). Two servers:
// `port()` is a plain Linux host (ed25519 and RSA host keys), `fakeOsPort()` answers
// every command through sshd/fake_os.sh as the system set with `setFakeOs` and presents
// its RSA key only. Both stop on destruction. The sessions of one SshdServer share a tmux
// server of their own (TMUX_TMPDIR in its folder), stopped with it. Throws
// std::runtime_error naming the cause when a server cannot start.
class SshdServer {
public:
    static const QString kUser;

    SshdServer();
    ~SshdServer();
    SshdServer(const SshdServer &) = delete;
    SshdServer &operator=(const SshdServer &) = delete;

    int port() const { return _port; }
    int fakeOsPort() const { return _fakeOsPort; }
    QString password() const { return _password; }
    QString path(const QString &name) const { return _dir.filePath(name); }
    // A file of the server's folder ("client_ed25519", "host_rsa.pub", ...).
    QString readFile(const QString &name) const;
    // "macos", "macos-bare", "windows", "windows-cmd", "freebsd", "windows-agent" or
    // "tmux-exiting" (see sshd/fake_os.sh).
    void setFakeOs(const QString &system);
    // ssh-keygen's fingerprint of a public key file, "md5" ("aa:bb:...") or "sha256" ("SHA256:...").
    QString fingerprint(const QString &publicKeyFile, const QString &hash) const;
    // What the plain server (or the variant on `port`) logged so far.
    QString log(int port = 0);
    // Starts one more plain server whose "AllowTcpForwarding" is `setting` ("no", "local",
    // "remote", ...); returns its port. It stops with this object.
    int startWithForwarding(const QString &setting);
    // Starts one more plain server with its config changed: `first` lines go before the
    // plain config's (sshd keeps a keyword's first value), `replace` swaps whole lines.
    // With a `pamStack` the server uses PAM with that stack (a PAM service of its own,
    // removed with this object). Returns its port; it stops with this object.
    int startVariant(const QStringList &first, const QHash<QString, QString> &replace = {}, const QString &pamStack = {});
    // Starts a tinysshd (one session channel per connection, Ed25519 keys only; the test
    // user logs in with "client_ed25519", SFTP through OpenSSH's sftp-server) under
    // tcpserver; returns its port. It stops with this object.
    int startTinysshd();
    // Second users, made under the same lock as the test user; each returns its name and
    // password. The loud user's ~/.bashrc prints a greeting for every session (as many
    // hosts' do); the expired user's password has expired (a new one on every call).
    QPair<QString, QString> loudUser();
    QPair<QString, QString> expiredUser();
    // PAM's one-time-code question for the test user, with the codes of kOathSecret (a
    // users file written afresh: the codes used before are forgotten).
    QString oathStack() const;
    // The code an authenticator app shows now.
    static QString currentOathCode();
    static const QString kOathSecret;
    // Ends every session process of the server on `port` (its connections break) and
    // the server itself.
    void kill(int port);
    // The same for the connections only: the server on `port` stays and takes new ones.
    void dropConnections(int port);

private:
    // Starts sshd on `config` and answers the port it listens on (another, written into the
    // config, when the given one was taken meanwhile).
    int start(QProcess &process, const QString &config, int port, const QString &program = QStringLiteral("/usr/sbin/sshd"));

    QTemporaryDir _dir;
    QProcess _sshd;
    QProcess _fakeOsSshd;
    QHash<int, QProcess *> _variants;
    QStringList _pamServices;
    int _port = 0;
    int _fakeOsPort = 0;
    QString _password;
    QHash<const QProcess *, QString> _logs;
};
