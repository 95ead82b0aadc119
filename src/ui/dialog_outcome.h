#pragma once

#include "core/async.h"
#include "ui/focus_opener.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <optional>
#include <type_traits>
#include <qcoro/qcorotask.h>

// Opens a dialog window-modally and completes with its result code once it has
// finished; a dialog deleted with its parent counts as rejected.
inline QCoro::Task<int> dialogOutcome(QDialog *dialog)
{
    FirstOutcome<int>::Arm arm = [dialog](QObject *context, FirstOutcome<int>::Settle settle) {
        QObject::connect(dialog, &QDialog::finished, context, [settle](int result) { settle(result); });
        QObject::connect(dialog, &QObject::destroyed, context, [settle] { settle(QDialog::Rejected); });
    };
    // The task that waits for it went: the question goes too.
    const std::function<void()> stop = [shown = QPointer<QDialog>(dialog)] {
        if (shown)
            shown->reject();
    };
    // A closed dialog hands the keys back, as a window manager gives them back to the
    // window under it; without that nothing would have them.
    const FocusOpener opener;
    const QPointer<QDialog> shown(dialog);
    dialog->open();
    const int outcome = co_await FirstOutcome<int>(arm, -1, QDialog::Rejected, stop);
    opener.returnFocus(shown);
    co_return outcome;
}

// Opens the dialog and completes with what `read` takes from it once accepted; none when
// it was rejected or went with its parent. The dialog is deleted afterwards.
template <typename Dialog, typename Read>
QCoro::Task<std::optional<std::invoke_result_t<Read, Dialog &>>> acceptedResult(Dialog *dialog, Read read)
{
    QPointer<Dialog> shown(dialog);
    const int outcome = co_await dialogOutcome(dialog);
    if (!shown)
        co_return std::nullopt;
    shown->deleteLater();
    if (outcome != QDialog::Accepted)
        co_return std::nullopt;
    co_return read(*shown);
}

