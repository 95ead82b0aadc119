#pragma once

#include "ui/record_delegate.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QVariant>
#include <optional>

class QPainter;
class QWidget;

// The icon of a host row telling how the host is reached (private network or
// not) and, by colour, what its monitor reports; a private host whose device is
// known gets a dot for that device's online state. No text. Drawn by the hosts list.
class NetworkBadge {
public:
    NetworkBadge(std::optional<QString> network, std::optional<bool> isOnline, std::optional<QString> monitorStatus);

    // Carried in a list entry, so a badge that changes changes its row.
    QVariant toVariant() const;
    static NetworkBadge fromVariant(const QVariant &value);

    bool isPrivate() const;
    // Without a monitor status, the given neutral colour.
    QColor iconColor(const QColor &neutral) const;
    bool showsDot() const;
    QColor dotColor() const;
    QSize size() const;
    void paint(QPainter &painter, const QRect &box, const QColor &neutral) const;
    // Draws the badges a list's entries carry as their mark; neutral is the owner's
    // placeholder colour.
    static RecordMarkPainter markPainter(const QWidget *owner);

private:
    std::optional<QString> _network;
    std::optional<bool> _isOnline;
    std::optional<QString> _monitorStatus;
};
