#pragma once

#include "sshd_server.h"
#include "test_loop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <stdexcept>

// Real servers and displays for the remote desktop tests, each on 127.0.0.1 and stopped
// on destruction. A constructor throws std::runtime_error naming what did not start.

inline void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(content);
}

// A process whose merged output is kept as it arrives.
struct LoggedProcess {
    QProcess process;
    QByteArray output;

    void start(const QString &program, const QStringList &arguments)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { output += process.readAll(); });
        process.start(program, arguments);
        if (!process.waitForStarted())
            throw std::runtime_error(program.toStdString() + " did not start (scripts/install-deps.sh)");
    }
    QString log()
    {
        output += process.readAll();
        return QString::fromUtf8(output);
    }
    ~LoggedProcess()
    {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// Waits for a server's port; on failure the server's own words name the cause.
inline void waitForPort(int port, const char *what, LoggedProcess &server)
{
    const bool listening = waitUntil([&] {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", quint16(port));
        return socket.waitForConnected(200);
    }, 20000);
    if (!listening)
        throw std::runtime_error(std::string(what) + " did not start listening:\n" + server.log().toStdString());
}

// An X server of its own (Xvfb picks a free display number).
struct Xvfb {
    LoggedProcess server;
    QString display;

    Xvfb()
    {
        QProcess &process = server.process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        // Without -noreset the server resets when its last client leaves, and a client that
        // connects meanwhile (a restarted shadow server) is refused.
        process.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
        if (!process.waitForStarted())
            throw std::runtime_error("Xvfb did not start (xvfb, scripts/install-deps.sh)");
        waitUntil([&] { return process.canReadLine() || process.state() != QProcess::Running; }, 20000);
        display = ":" + QString::fromLatin1(process.readLine()).trimmed();
        if (display == ":")
            throw std::runtime_error("Xvfb did not report its display");
    }
};

// TigerVNC's own server with a password file made by vncpasswd -f, or with no authentication.
struct Xvnc {
    QTemporaryDir folder;
    LoggedProcess server;
    int port = freePort();

    Xvnc(const QString &securityTypes, const QByteArray &password)
    {
        // The server picks a free display itself (a test choosing one could race a test beside it).
        QStringList arguments{"-displayfd", "1", "-rfbport", QString::number(port), "-localhost",
                              "-nolisten", "tcp", "-SecurityTypes", securityTypes, "-geometry", "640x480"};
        if (!password.isEmpty()) {
            QProcess vncpasswd;
            vncpasswd.start("vncpasswd", {"-f"});
            vncpasswd.write(password + "\n");
            vncpasswd.closeWriteChannel();
            vncpasswd.waitForFinished();
            writeFile(folder.filePath("passwd"), vncpasswd.readAllStandardOutput());
            arguments << "-rfbauth" << folder.filePath("passwd");
        }
        server.start("Xvnc", arguments);
        // The RFB port listens before the X server has finished starting (keymaps, fonts),
        // and a client meanwhile gets no greeting: the display number on -displayfd says
        // the server is ready.
        const QRegularExpression displayLine("(^|\\n)\\d+\\n");
        if (!waitUntil([&] { return displayLine.match(server.log()).hasMatch(); }, 20000))
            throw std::runtime_error("Xvnc did not report its display:\n" + server.log().toStdString());
        waitForPort(port, "Xvnc", server);
    }
};

// xrdp as a plain user (nobody) on a high port, with its own xrdp.ini, certificate and log.
// It has no NLA; its security layer is "tls" or "rdp" (standard RDP security).
struct Xrdp {
    QTemporaryDir folder;
    LoggedProcess server;
    int port = freePort();
    QString certificate;

    explicit Xrdp(const QString &securityLayer = "tls")
    {
        const QString dir = folder.path();
        certificate = dir + "/cert.pem";
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/key.pem", "-out",
                                  certificate, "-days", "2", "-subj", "/CN=tarvex-xrdp-test"});
        if (!openssl.waitForFinished() || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make xrdp's certificate");
        writeFile(dir + "/xrdp.ini", QStringLiteral("[Globals]\nport=tcp://127.0.0.1:%1\nfork=false\nallow_channels=true\nsecurity_layer=%4\n"
                                                    "certificate=%2\nkey_file=%3/key.pem\nssl_protocols=TLSv1.2, TLSv1.3\n"
                                                    "[Logging]\nLogFile=%3/xrdp.log\nLogLevel=INFO\nEnableSyslog=false\n")
                                         .arg(port)
                                         .arg(certificate, dir, securityLayer)
                                         .toUtf8());
        // The plain user reads the key and writes its log in the folder.
        QProcess::execute("chown", {"-R", "nobody:nogroup", dir});
        server.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "xrdp", "--nodaemon", "--config",
                                 dir + "/xrdp.ini"});
        waitForPort(port, "xrdp", server);
    }
    // The certificate's SHA-256 as openssl prints it: upper-case hex pairs joined by colons.
    QString fingerprint() const
    {
        QProcess openssl;
        openssl.start("openssl", {"x509", "-noout", "-fingerprint", "-sha256", "-in", certificate});
        openssl.waitForFinished();
        return QString::fromLatin1(openssl.readAll()).section('=', 1).trimmed();
    }
};

// FreeRDP's shadow server on an X display with NLA against a SAM file of one user (the line
// winpr-hash writes). Its certificate and key live in its own config folder.
struct ShadowServer {
    QTemporaryDir home;
    std::unique_ptr<LoggedProcess> server;
    QString display;
    int port = freePort();

    ShadowServer(const QString &xDisplay, const QString &user, const QString &password)
        : display(xDisplay)
    {
        QProcess hash;
        hash.start("winpr-hash", {"-u", user, "-p", password, "-f", "sam"});
        if (!hash.waitForFinished() || hash.exitCode() != 0)
            throw std::runtime_error("winpr-hash did not run (winpr-utils, scripts/install-deps.sh)");
        writeFile(home.filePath("sam"), hash.readAllStandardOutput());
        start();
    }
    void start()
    {
        server = std::make_unique<LoggedProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.path());
        server->process.setProcessEnvironment(environment);
        server->start("freerdp-shadow-cli", {"/bind-address:127.0.0.1", QStringLiteral("/port:%1").arg(port), "/sec:nla",
                                             "/sam-file:" + home.filePath("sam")});
        waitForPort(port, "freerdp-shadow-cli", *server);
    }
    // Restarts without its key: the server makes a new certificate.
    void replaceCertificate()
    {
        server.reset();
        QFile::remove(home.filePath("freerdp/shadow/shadow.key"));
        QFile::remove(home.filePath("freerdp/shadow/shadow.crt"));
        start();
    }
};
