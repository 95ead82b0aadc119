#pragma once

#include "test_loop.h"
#include "ui/app_toast.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QWidget>

// The visible child dialog of the given type under the parent, waited for.
template <typename T>
T *waitForChild(QWidget *parent, const QString &name = {})
{
    T *found = nullptr;
    waitUntil([&] {
        for (T *candidate : parent->findChildren<T *>(name))
            if (candidate->isVisible()) {
                found = candidate;
                return true;
            }
        return false;
    });
    return found;
}

// The texts of the toasts now shown.
inline QStringList toastTexts()
{
    QStringList texts;
    for (QWidget *toast : AppToast::entries())
        for (const QLabel *label : toast->findChildren<QLabel *>())
            if (!label->text().isEmpty()) {
                texts.append(label->text());
                break;
            }
    return texts;
}

inline void clearToasts()
{
    for (QWidget *toast : AppToast::entries())
        delete toast;
}
