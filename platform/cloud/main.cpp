#include "cloud_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvex-cloud"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local Tarvex cloud service (127.0.0.1 only)"));
    parser.addHelpOption();
    QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR"),
                                  QDir::currentPath() + QStringLiteral("/tarvex-cloud-data"));
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (0: any free port)."),
                                  QStringLiteral("N"), QStringLiteral("8787"));
    parser.addOption(dataOption);
    parser.addOption(portOption);
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        QTextStream(stderr) << "tarvex-cloud: --port takes a number from 0 to 65535\n";
        return 2;
    }
    QDir().mkpath(parser.value(dataOption));
    CloudServer server(parser.value(dataOption));
    const quint16 bound = server.listen(static_cast<quint16>(port));
    if (bound == 0) {
        QTextStream(stderr) << "tarvex-cloud: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // Tests read this line to learn the port.
    QTextStream(stdout) << "tarvex-cloud listening on http://127.0.0.1:" << bound << "/api" << Qt::endl;
    return app.exec();
}
