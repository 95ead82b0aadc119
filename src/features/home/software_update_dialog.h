#pragma once

#include "core/task_scope.h"

#include <QDialog>

class QLabel;
class QPushButton;
class UpdateNotifier;

// The installed version and, when the cloud names a newer one, the way to it. Follows
// the update state while open.
class SoftwareUpdateDialog : public QDialog {
    Q_OBJECT
public:
    SoftwareUpdateDialog(UpdateNotifier &update, QWidget *parent = nullptr);

    // Opens modally without blocking.
    static void show(UpdateNotifier &update, QWidget *parent);

    bool checking() const { return _checking; }

private:
    void render();
    QCoro::Task<> check();

    UpdateNotifier &_update;
    bool _checking = false;
    QLabel *_title;
    QLabel *_badge;
    QLabel *_headline;
    QLabel *_detail;
    QLabel *_required;
    QLabel *_progress;
    QPushButton *_dismiss;
    QPushButton *_action;
    // Last: its tasks see the dialog gone before any other member goes.
    TaskScope _tasks;
};
