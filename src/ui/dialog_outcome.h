#pragma once

#include "core/async.h"

#include <QDialog>
#include <qcoro/qcorotask.h>

// Opens a dialog window-modally and completes with its result code once it has
// finished; a dialog deleted with its parent counts as rejected.
inline QCoro::Task<int> dialogOutcome(QDialog *dialog)
{
    FirstOutcome<int>::Arm arm = [dialog](QObject *context, FirstOutcome<int>::Settle settle) {
        QObject::connect(dialog, &QDialog::finished, context, [settle](int result) { settle(result); });
        QObject::connect(dialog, &QObject::destroyed, context, [settle] { settle(QDialog::Rejected); });
    };
    dialog->open();
    co_return co_await FirstOutcome<int>(arm, -1, QDialog::Rejected);
}
