#pragma once

#include <qcoro/qcorotask.h>

class QDialog;

// Opens the dialog (it deletes itself on close) and answers whether it was accepted;
// one that goes with its parent before an answer counts as refused.
QCoro::Task<bool> acceptedWhenClosed(QDialog *dialog);
