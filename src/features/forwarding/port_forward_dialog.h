#pragma once

#include "core/task_scope.h"
#include "features/forwarding/port_forward_rule.h"
#include "features/forwarding/forwarding_dependencies.h"

#include <QDialog>
#include <QJsonObject>
#include <optional>

class FormField;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Creates a forwarding rule or changes one: checks the entries, seals the target with the
// vault and writes the row to the cloud (POST, or PUT for a rule being edited). It never
// starts or stops a forward; its result says whether the user asked for a restart
// ("Save & Restart", offered only when editing a rule that was running).
class PortForwardDialog : public QDialog {
    Q_OBJECT
public:
    PortForwardDialog(const ForwardingDependencies &d, std::optional<QJsonObject> rule, bool wasRunning,
                      QWidget *parent = nullptr);

    // After a save: the row sent plus "restart".
    const std::optional<QJsonObject> &result() const { return _result; }
    port_forward_rule::Form form() const;

protected:
    bool event(QEvent *event) override;

private:
    void setKind(const QString &kind);
    void showErrors(const port_forward_rule::FormErrors &errors);
    void setSaving(bool saving);
    void save(bool restart);
    QCoro::Task<> saveTask(bool restart);

    const ForwardingDependencies &_d;
    std::optional<QJsonObject> _rule;
    std::optional<QJsonObject> _result;
    QString _kind;
    QLineEdit *_label;
    QComboBox *_kindBox;
    QComboBox *_host;
    QLineEdit *_localPort;
    QLineEdit *_remoteHost;
    QLineEdit *_remotePort;
    QLineEdit *_bindAddress;
    FormField *_labelField;
    FormField *_hostField;
    FormField *_localPortField;
    FormField *_remoteHostField;
    FormField *_remotePortField;
    FormField *_bindAddressField;
    QLabel *_formError;
    QPushButton *_saveRestart = nullptr;
    QPushButton *_save;
    bool _saving = false;
    TaskScope _tasks;
};
