#pragma once

#include "ui/line_icons.h"

#include <QWidget>

class QLabel;
class QPushButton;

// The workspace's empty states: an icon, a centred message and an optional button, in a
// muted colour.
class WorkspacePlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacePlaceholder(QWidget *parent = nullptr);

    void show(LineIcon icon, const QString &message);
    // A failure's own words are read, not skimmed: the body colour under a red warning. An
    // engine's message with a caret under a place of the statement keeps its columns.
    void showError(const QString &message);
    QString message() const;
    QLabel *messageLabel() const { return _message; }
    QPushButton *button() const { return _button; }

private:
    void setMessage(const QString &message, bool columns);

    QLabel *_icon;
    QLabel *_message;
    QPushButton *_button;
};

// A spinner in the accent colour, centred: what a dialog shows while its data loads.
QWidget *workspaceProgressPage(QWidget *parent);
