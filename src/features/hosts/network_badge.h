#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

// The icon of a host row telling how the host is reached (private network or
// not) and, by colour, what its monitor reports; a private host whose device is
// known gets a dot for that device's online state. No text.
class NetworkBadge : public QWidget {
    Q_OBJECT
public:
    NetworkBadge(std::optional<QString> network, std::optional<bool> isOnline, std::optional<QString> monitorStatus,
                 QWidget *parent = nullptr);

    bool isPrivate() const;
    QColor iconColor() const;
    bool showsDot() const;
    QColor dotColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> _network;
    std::optional<bool> _isOnline;
    std::optional<QString> _monitorStatus;
};
