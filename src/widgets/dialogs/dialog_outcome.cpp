/*
 * Opens a dialog without blocking and resumes the awaiting caller with whether it was accepted.
 */
#include "widgets/dialogs/dialog_outcome.h"

#include "core/async.h"

#include <QDialog>

QCoro::Task<bool> acceptedWhenClosed(QDialog *dialog)
{
    // The dialog must be heap-allocated, and callers must not rely on it after it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    FirstOutcome<bool>::Arm arm = [dialog](QObject *context, FirstOutcome<bool>::Settle settle) {
        QObject::connect(dialog, &QDialog::finished, context,
                         [settle](int result) { settle(result == QDialog::Accepted); });
        // A dialog destroyed before it finishes, for instance with its parent, counts as not
        // accepted.
        QObject::connect(dialog, &QObject::destroyed, context, [settle] { settle(false); });
    };
    dialog->open();
    const bool accepted = co_await FirstOutcome<bool>(arm, -1, false);
    co_return accepted;
}
