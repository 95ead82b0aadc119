#pragma once

class QDialog;

// Dims the window behind `dialog` (black at 55 %) until the dialog finishes or goes, so
// the question in front is the one thing to answer. Nothing when the dialog has no parent.
void dimBehind(QDialog *dialog);
