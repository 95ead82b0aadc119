/*
 * Loads two scripts from the resources built into the program and hashes them once, at
 * construction. The served bytes can be replaced later, while the checksums stay those of the
 * built scripts.
 */
#include "monitor_agent_files.h"

#include <QCryptographicHash>
#include <QFile>
#include <stdexcept>

namespace {

QByteArray agentResource(const QString &name)
{
    QFile file(QStringLiteral(":/monitor_agent/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the monitor agent's " + name.toStdString() + " is not built in");
    return file.readAll();
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

// The hashes read _sh and _ps1, so both arrays must stay declared before the checksums in the
// class: members are initialised in declaration order.
MonitorAgentFiles::MonitorAgentFiles()
    : _sh(agentResource(QStringLiteral("agent.sh"))),
      _ps1(agentResource(QStringLiteral("agent.ps1"))),
      _shSha256(sha256Hex(_sh)),
      _ps1Sha256(sha256Hex(_ps1))
{
}

QByteArray MonitorAgentFiles::served(const QString &name) const
{
    if (name == QLatin1String("agent.sh"))
        return _sh;
    if (name == QLatin1String("agent.ps1"))
        return _ps1;
    return {};
}

void MonitorAgentFiles::replaceServed(const QString &name, const QByteArray &bytes)
{
    // Any other name is ignored without an error.
    if (name == QLatin1String("agent.sh"))
        _sh = bytes;
    else if (name == QLatin1String("agent.ps1"))
        _ps1 = bytes;
}
