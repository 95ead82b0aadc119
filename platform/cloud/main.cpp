/*
 * Runs the cloud service as a command-line program. main() initialises libsodium, checks the
 * options, copies them into a CloudOptions, builds the CloudServer from it, starts listening and
 * gives control to the Qt event loop. Option values refused by main() end the program with code 2;
 * a failure to initialise, build or listen ends it with 1. Errors go to standard error, while the
 * secret and the bound address go to standard output.
 */
#include "cloud_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <sodium.h>

namespace {

// Maps a word to libsodium's matching pair of operation and memory limits. The comparison is
// case-sensitive, and an unknown word gives none, which main() reports as a usage error.
std::optional<secrets::PasswordLimits> passwordLimits(const QString &name)
{
    if (name == QLatin1String("interactive"))
        return secrets::PasswordLimits{crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
    if (name == QLatin1String("moderate"))
        return secrets::PasswordLimits{crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
    if (name == QLatin1String("sensitive"))
        return secrets::PasswordLimits{crypto_pwhash_OPSLIMIT_SENSITIVE, crypto_pwhash_MEMLIMIT_SENSITIVE};
    return std::nullopt;
}

// Each byte gives two hex digits, so 16 bytes make a text of 32 characters. The buffer may start
// uninitialised because randombytes_buf() overwrites all of it.
QString randomHex(int bytes)
{
    QByteArray buffer(bytes, Qt::Uninitialized);
    randombytes_buf(buffer.data(), static_cast<size_t>(buffer.size()));
    return QString::fromLatin1(buffer.toHex());
}

// A whole number from 1 to `max`; otherwise says so and gives none.
std::optional<int> boundedOption(const QCommandLineParser &parser, const QCommandLineOption &option, uint max)
{
    bool ok = false;
    // toUInt() clears ok for a minus sign, other text or overflow. With a max of 3600, 1 and 3600
    // pass while 0, -5 and 3601 are refused. The cast to int below needs a max that fits an int.
    const uint value = parser.value(option).toUInt(&ok);
    if (ok && value >= 1 && value <= max)
        return static_cast<int>(value);
    QTextStream(stderr) << "tarvex-cloud: --" << option.names().first() << " takes a number from 1 to " << max << "\n";
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvex-cloud"));
    // This must come before any other use of libsodium, randomHex() included. Only a negative
    // result is a failure, as 1 means it was already initialised.
    if (sodium_init() < 0) {
        QTextStream(stderr) << "tarvex-cloud: libsodium failed to initialise\n";
        return 1;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local Tarvex cloud service (127.0.0.1 only)"));
    parser.addHelpOption();
    QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR"),
                                  QDir::currentPath() + QStringLiteral("/tarvex-cloud-data"));
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (0: any free port)."),
                                  QStringLiteral("N"), QStringLiteral("8787"));
    QCommandLineOption hashOption(QStringLiteral("password-hash"),
                                  QStringLiteral("Argon2id limits for passwords: interactive, moderate or sensitive."),
                                  QStringLiteral("LIMITS"), QStringLiteral("interactive"));
    QCommandLineOption adminOption(QStringLiteral("local-admin-secret"),
                                   QStringLiteral("Secret for /api/local-admin/ (default: a new one, printed)."),
                                   QStringLiteral("SECRET"));
    // The defaults here and below are read from a fresh CloudOptions, so they are kept in one
    // place and the command line follows them.
    QCommandLineOption googleOption(QStringLiteral("google-client-id"),
                                    QStringLiteral("Google desktop client id announced to the app."),
                                    QStringLiteral("ID"), CloudOptions().googleDesktopClientId);
    QCommandLineOption currentOption(QStringLiteral("current-version"), QStringLiteral("Newest app version."),
                                     QStringLiteral("VERSION"), CloudOptions().currentVersion);
    QCommandLineOption minimumOption(QStringLiteral("minimum-version"), QStringLiteral("Oldest accepted app version."),
                                     QStringLiteral("VERSION"), CloudOptions().minimumVersion);
    // The option counts seconds and the field milliseconds, hence the division here and the
    // multiplication further down. A default under 1000 ms would turn into 0, which
    // boundedOption() refuses.
    QCommandLineOption idleOption(QStringLiteral("idle-timeout"),
                                  QStringLiteral("Seconds after which an idle connection is closed."),
                                  QStringLiteral("SECONDS"),
                                  QString::number(CloudOptions().connectionLimits.idleMs / 1000));
    QCommandLineOption requestOption(QStringLiteral("request-timeout"),
                                     QStringLiteral("Seconds a request may take to arrive, from its first byte."),
                                     QStringLiteral("SECONDS"),
                                     QString::number(CloudOptions().connectionLimits.requestMs / 1000));
    QCommandLineOption connectionsOption(QStringLiteral("max-connections"),
                                         QStringLiteral("Connections open at once, event sockets included."),
                                         QStringLiteral("N"),
                                         QString::number(CloudOptions().connectionLimits.maxConnections));
    QCommandLineOption monitorOption(QStringLiteral("monitor-interval"),
                                     QStringLiteral("Seconds between a monitor agent's heartbeats."),
                                     QStringLiteral("SECONDS"), QString::number(CloudOptions().monitorIntervalSeconds));
    parser.addOptions({dataOption, portOption, hashOption, adminOption, googleOption, currentOption, minimumOption,
                       idleOption, requestOption, connectionsOption, monitorOption});
    // process() deals with --help and unknown options itself by ending the program, so the code
    // below sees only a command line that parsed.
    parser.process(app);

    bool portOk = false;
    // The port is not read through boundedOption() because 0 is valid here and asks for any free
    // port. The upper bound keeps the later cast to quint16 from changing the number.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        QTextStream(stderr) << "tarvex-cloud: --port takes a number from 0 to 65535\n";
        return 2;
    }
    // All four options are read before the results are tested, so one run reports each bad value
    // among them.
    const auto idleSeconds = boundedOption(parser, idleOption, 3600);
    const auto requestSeconds = boundedOption(parser, requestOption, 3600);
    const auto maxConnections = boundedOption(parser, connectionsOption, 4096);
    const auto monitorSeconds = boundedOption(parser, monitorOption, 3600);
    if (!idleSeconds || !requestSeconds || !maxConnections || !monitorSeconds)
        return 2;
    const auto limits = passwordLimits(parser.value(hashOption));
    if (!limits) {
        QTextStream(stderr) << "tarvex-cloud: --password-hash takes interactive, moderate or sensitive\n";
        return 2;
    }

    CloudOptions options;
    options.dataDir = parser.value(dataOption);
    options.passwordLimits = *limits;
    options.localAdminSecret = parser.value(adminOption);
    // Noted before the empty secret is filled in, since afterwards a generated secret looks like a
    // given one. Only a generated secret is printed.
    const bool printAdminSecret = options.localAdminSecret.isEmpty();
    if (printAdminSecret)
        options.localAdminSecret = randomHex(16);
    options.googleDesktopClientId = parser.value(googleOption);
    options.currentVersion = parser.value(currentOption);
    options.minimumVersion = parser.value(minimumOption);
    // The upper bound of 3600 seconds makes this at most 3600000, which fits an int.
    options.connectionLimits.idleMs = *idleSeconds * 1000;
    options.connectionLimits.requestMs = *requestSeconds * 1000;
    options.connectionLimits.maxConnections = *maxConnections;
    options.monitorIntervalSeconds = *monitorSeconds;

    // Declared outside the try block so that it lives until the event loop ends, and after app so
    // that it is destroyed while the application object still exists.
    std::unique_ptr<CloudServer> server;
    try {
        server = std::make_unique<CloudServer>(options);
    } catch (const std::exception &error) {
        QTextStream(stderr) << "tarvex-cloud: " << error.what() << "\n";
        return 1;
    }
    // The result is the port really bound, which differs from the requested one when that was 0. A
    // result of 0 means that listening failed.
    const quint16 bound = server->listen(static_cast<quint16>(port));
    if (bound == 0) {
        QTextStream(stderr) << "tarvex-cloud: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // Qt::endl flushes as well as ending the line, so a program reading this output through a pipe
    // gets the lines before the event loop starts.
    QTextStream out(stdout);
    if (printAdminSecret)
        out << "tarvex-cloud local-admin secret: " << options.localAdminSecret << Qt::endl;
    // Tests read this line to learn the port.
    out << "tarvex-cloud listening on http://127.0.0.1:" << bound << "/api" << Qt::endl;
    return app.exec();
}
