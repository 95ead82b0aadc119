#pragma once

#include "core/task_scope.h"
#include "features/forwarding/forwarding_dependencies.h"

#include <QDialog>
#include <QJsonObject>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// Asks the cloud for a short-lived key that adds a device to the private network, then
// shows the key, its expiry and the command for a Linux server, each ready to copy. The
// private-network client that takes the key is a separate program.
class AddDeviceDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddDeviceDialog(const ForwardingDependencies &d, QWidget *parent = nullptr);

    QPushButton *generateButton() const { return _generate; }
    QLabel *errorText() const { return _error; }
    bool showsKey() const { return _reply.has_value(); }
    // The field whose value was copied last ("key" or "cmd"), for 2 s.
    const std::optional<QString> &copiedField() const { return _copied; }
    void copy(const QString &field, const QString &text);

private:
    void generate();
    QCoro::Task<> generateTask();
    void showKey(const QJsonObject &reply);
    QWidget *copyableField(const QString &field, const QString &value);
    void markCopied();
    void fitWindow();

    const ForwardingDependencies &_d;
    std::optional<QJsonObject> _reply;
    std::optional<QString> _copied;
    QStackedWidget *_pages;
    QLabel *_error;
    QScrollArea *_errorBox;
    QPushButton *_copyLog;
    QPushButton *_generate;
    QHash<QString, QToolButton *> _copyButtons;
    TaskScope _tasks;
};
