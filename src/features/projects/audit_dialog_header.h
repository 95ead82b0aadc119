#pragma once

#include <QString>

class QDialog;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

// The head of the audit logs: the title and subtitle, then refresh (a spinner
// in its place while loading), copy as CSV and close, which rejects the dialog.
struct AuditDialogHeader {
    QToolButton *refresh;
    QStackedLayout *refreshStack;
    QToolButton *copy;

    void setLoading(bool loading);
};
AuditDialogHeader addAuditDialogHeader(QDialog *dialog, QVBoxLayout *column, const QString &title,
                                       const QString &subtitle);
