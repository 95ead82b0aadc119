#pragma once

#include <QString>
#include <functional>

class QWidget;

// The app's confirmation: a message without title, cancel and a confirm button (red
// when danger is set). Opens modally without blocking; onConfirm runs once the
// dialog has closed with the confirm button, and only while the parent exists.
void showConfirmDialog(QWidget *parent, const QString &message, const QString &confirmLabel, bool danger,
                       std::function<void()> onConfirm);
