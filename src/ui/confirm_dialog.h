#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QDialog;
class QWidget;

inline const QString kDefaultConfirmLabel = QStringLiteral("Confirm");

// The app's confirmation: a message without title, cancel and a confirm button (red
// when danger is set). Escape or closing the window counts as cancel.
QDialog *makeConfirmDialog(QWidget *parent, const QString &message, const QString &confirmLabel, bool danger);

// Opens modally without blocking; onConfirm runs once the dialog has closed with the
// confirm button, and only while the parent exists.
void showConfirmDialog(QWidget *parent, const QString &message, const QString &confirmLabel, bool danger,
                       std::function<void()> onConfirm);

// The same as a task: true only when the confirm button was pressed.
QCoro::Task<bool> askConfirm(QWidget *parent, QString message, QString confirmLabel = kDefaultConfirmLabel,
                             bool danger = true);
