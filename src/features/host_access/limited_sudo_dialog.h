#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QDialog;
class QWidget;

// The limited sudo commands of a grant, checked by the host accounts' own rules (the same
// the service applies before writing the sudoers rule); the preview is the rule line the
// host receives. None on Cancel.
QCoro::Task<std::optional<QStringList>> showLimitedSudoCommandsDialog(QWidget *parent, QStringList commands,
                                                                     QString remoteUsername);
// The preview under the field: the sudoers line of the commands, or the hint.
QString limitedSudoPreview(const QString &text, const QString &remoteUsername);
// A limited sudo level needs at least one command: says so over the dialog and answers
// true when the level is limited and the list empty (the dialog then stays open).
bool refuseEmptyLimitedSudo(QDialog *dialog, const QString &sudoLevel, const QStringList &commands);
