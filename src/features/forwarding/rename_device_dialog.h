#pragma once

#include "core/task_scope.h"
#include "features/forwarding/machine.h"
#include "features/forwarding/forwarding_dependencies.h"

#include <QDialog>

class QLineEdit;

// Renames a device of the private network. An empty name does nothing; a failed rename
// keeps the dialog open with the typed name.
class RenameDeviceDialog : public QDialog {
    Q_OBJECT
public:
    RenameDeviceDialog(const ForwardingDependencies &d, Machine machine, QWidget *parent = nullptr);

    QLineEdit *nameInput() const { return _name; }
    void save();

private:
    QCoro::Task<> saveTask(QString name);

    const ForwardingDependencies &_d;
    Machine _machine;
    QLineEdit *_name;
    TaskScope _tasks;
};
