#pragma once

#include <QList>
#include <QString>

class QDialog;
class QHBoxLayout;
class QIcon;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The frame of the app's form dialogs: modal, a fixed width, the title shown in bold
// at the top; answers the column the dialog's content goes into.
QVBoxLayout *makeDialogColumn(QDialog *dialog, const QString &title, int width);
// The same with a close button (X) at the right of the title, which rejects the dialog
// and takes no focus, and the given icon (if any) before the title.
QVBoxLayout *makeClosableDialogColumn(QDialog *dialog, const QString &title, int width, const QIcon &icon = {});
// Which button of a dialog's row Enter presses while the focus is in the form (a focused
// button answers Enter itself, as it does Space).
enum class DialogDefault {
    Last,   // the last given button, the dialog's action: pressed only while enabled
    Cancel, // a question whose yes is a risk (a changed host key)
    None,   // the form handles Enter itself
};

// The row of buttons at the end of a dialog: Cancel (rejects) and the given buttons,
// right-aligned.
QHBoxLayout *makeDialogButtons(QDialog *dialog, const QList<QPushButton *> &buttons,
                               DialogDefault enterPresses = DialogDefault::Last);

// A dialog's fields that may be taller than the window: a frameless area that scrolls them
// vertically and shows the dialog's own colour; the fields take the focus, not the area.
QScrollArea *makeDialogScrollArea(QWidget *body);
// Grows a shown dialog, up to its maximum height, until its fields (those of its scroll area
// when given) have the height they ask for without scrolling, after fields were shown;
// its middle stays where it was. The layouts are settled at once.
void growDialogToFit(QDialog *dialog, QScrollArea *scroll = nullptr);
