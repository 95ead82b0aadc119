#pragma once

#include <QString>

class QDialog;
class QWidget;

// The alert of a line the shared host's command restrictions kept from the host:
// "Command prohibited" with the rule that matched and one OK. Opens without blocking
// and deletes itself when closed.
QDialog *showCommandProhibitedDialog(QWidget *parent, const QString &matched);
