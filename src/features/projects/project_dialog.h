#pragma once

#include <QDialog>

#include "core/task_scope.h"

class ApiService;
class ErrorSink;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsNotifier;

// "Create Project": a name, sent as a new project; the projects view then opens afresh.
class ProjectDialog : public QDialog {
    Q_OBJECT
public:
    struct Dependencies {
        ApiService &api;
        SettingsNotifier &settings;
        ErrorSink &errors;
        // Reloads the projects list once the project exists.
        std::function<void()> projectCreated;
    };

    ProjectDialog(Dependencies dependencies, QWidget *parent = nullptr);

    QCoro::Task<> create();

private:
    void setSaving(bool saving);

    Dependencies _d;
    QLineEdit *_name;
    QLabel *_error;
    QPushButton *_cancel;
    QPushButton *_create;
    bool _saving = false;
    TaskScope _tasks;
};
