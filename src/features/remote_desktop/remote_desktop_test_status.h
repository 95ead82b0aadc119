#pragma once

#include "features/remote_desktop/remote_desktop_test_result.h"

#include <QWidget>

class QVBoxLayout;

// The host dialog's test status: a note (muted, or red for a failure), or one line per check
// of a test, each with its own icon and colour: a green check and muted text when it passed,
// a red warning icon and red text when it failed. Every text is plain.
class RemoteDesktopTestStatus : public QWidget {
public:
    explicit RemoteDesktopTestStatus(QWidget *parent = nullptr);

    void showNote(const QString &text, bool failure);
    void showChecks(const QList<RemoteDesktopTestCheck> &checks);
    // What is shown, a line each ("RDP service: ..." for a check).
    QString text() const;

private:
    void clear();
    QWidget *addLine(const QString &text, bool failure);

    QVBoxLayout *_lines;
    QStringList _texts;
};
