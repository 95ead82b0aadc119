/*
 * Decides from text alone whether an entry is an address or a network. parse() cleans the lines
 * and passes each to isAddressOrNetwork(), which splits off the prefix, has strictAddress() read
 * the address and checks the bits past the prefix. IPv4 text is checked before QHostAddress sees
 * it, so what is accepted does not depend on that parser's leniency.
 */
#include "core/allowed_sources.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

// A number without leading zeros, which some readers take for octal.
const QRegularExpression &plainNumber()
{
    // Three digits at most, so toInt() cannot overflow; 999 matches and is left to the callers'
    // range checks.
    static const QRegularExpression number(QStringLiteral("^(0|[1-9][0-9]{0,2})$"));
    return number;
}

bool fullIpv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts)
        if (!plainNumber().match(part).hasMatch() || part.toInt() > 255)
            return false;
    return true;
}

std::optional<QHostAddress> strictAddress(const QString &text)
{
    if (text.contains(QLatin1Char(':'))) {
        QHostAddress address;
        if (text.contains(QLatin1Char('%')) || !address.setAddress(text) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        return address;
    }
    if (!fullIpv4(text))
        return std::nullopt;
    return QHostAddress(text);
}

// The bits past the prefix are all clear.
bool hostBitsClear(const QHostAddress &address, int prefix)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 value = address.toIPv4Address();
        const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
        return (value & ~mask) == 0;
    }
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    // Bits count from the top of each byte: prefix 10 starts at byte 1 with mask 0x20. At 128 the
    // loop does not run.
    for (int bit = prefix; bit < 128; ++bit)
        if (bytes[bit / 8] & (0x80 >> (bit % 8)))
            return false;
    return true;
}

} // namespace

bool allowed_sources::isAddressOrNetwork(const QString &entry)
{
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    const std::optional<QHostAddress> address = strictAddress(slash < 0 ? entry : entry.left(slash));
    if (!address)
        return false;
    if (slash < 0)
        return true;
    const QString prefix = entry.mid(slash + 1);
    const int bits = address->protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32;
    // The range check must precede hostBitsClear(), whose shift would be negative for an IPv4
    // prefix above 32. The pattern refuses an empty prefix, a sign or a second slash.
    return plainNumber().match(prefix).hasMatch() && prefix.toInt() <= bits && hostBitsClear(*address, prefix.toInt());
}

allowed_sources::Parsed allowed_sources::parse(const QStringList &entries)
{
    Parsed parsed;
    for (const QString &line : entries) {
        const QString entry = line.trimmed();
        // Repeats are compared as text, so two spellings of one IPv6 address both stay.
        if (entry.isEmpty() || parsed.sources.contains(entry))
            continue;
        if (!isAddressOrNetwork(entry)) {
            parsed.invalid = entry;
            return parsed;
        }
        parsed.sources.append(entry);
    }
    return parsed;
}
