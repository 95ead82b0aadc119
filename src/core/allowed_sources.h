#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The sources a login may come from, as OpenSSH's from="..." option of a managed key gets
// them: an IPv4 address in full dotted form or an IPv6 address (no zone), each alone or
// with "/prefix" naming a network (a prefix within the family's bits, no host bits set).
// No host names, wildcards or negations: the grant dialogs and the service that writes
// the key both use this one rule.
namespace allowed_sources {
bool isAddressOrNetwork(const QString &entry);

struct Parsed {
    // The entries trimmed, blank ones and repeats dropped, in their order.
    QStringList sources;
    // The first entry that is not an address or network; `sources` stops before it.
    std::optional<QString> invalid;
};
Parsed parse(const QStringList &entries);
} // namespace allowed_sources
