#pragma once

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <stdexcept>

// A port on 127.0.0.1 that nothing listens on right now, below the kernel's range of
// ephemeral ports: a number from that range may be taken, before the test binds it, as
// the local port of any outgoing connection of the tests running beside it.
inline int freePort()
{
    int ephemeralLow = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        ephemeralLow = QString::fromLatin1(range.readAll()).split(QLatin1Char('\t')).value(0).trimmed().toInt();
    constexpr int kLowest = 10000;
    for (int attempt = 0; ephemeralLow > kLowest && attempt < 200; ++attempt) {
        const int port = int(QRandomGenerator::global()->bounded(kLowest, ephemeralLow));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(port)))
            return port;
    }
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free port on 127.0.0.1");
    return probe.serverPort();
}
