#pragma once

#include "inventory/host.h"

#include <QDialog>
#include <QPushButton>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;

// The host field of the host picker: the chosen host (label, then
// user@hostname:port) with a chevron; a click lists the offered hosts in their order.
class HostDropdownField : public QPushButton {
    Q_OBJECT
public:
    HostDropdownField(QList<Host> hosts, bool sftp, QWidget *parent = nullptr);

    std::optional<Host> selected() const { return _selected; }
    void choose(qint64 hostId);
    static QString addressOf(const Host &host);

signals:
    void chosen();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Host> _hosts;
    bool _sftp;
    std::optional<Host> _selected;
};

// "Open SSH" or "Open SFTP" in a workspace: the hosts that allow the kind, the first
// chosen; without any, a hint to add a host first and Open stays disabled.
class WorkspaceHostPicker : public QDialog {
    Q_OBJECT
public:
    WorkspaceHostPicker(const QList<Host> &hosts, bool sftp, QWidget *parent = nullptr);

    // Completes with the chosen host, or none when cancelled.
    static QCoro::Task<std::optional<Host>> ask(QWidget *parent, QList<Host> hosts, bool sftp);

    HostDropdownField *field() const { return _field; }
    QPushButton *openButton() const { return _open; }
    // The hosts offered for the kind, in list order.
    static QList<Host> candidates(const QList<Host> &hosts, bool sftp);

private:
    HostDropdownField *_field = nullptr;
    QPushButton *_open;
};
