#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

// The questions of the SFTP browser's file operations. Each is modal, Cancel (or Escape)
// gives none, and Enter alone confirms none of them.

// One line of text, as typed (the caller trims where it needs to).
// `note`, when given, is a line of plain text above the field. `problem`, when given, is
// asked on confirm: a text it finds wrong stays in the dialog with the error under the
// field until the next edit.
using SftpInputProblem = std::function<std::optional<QString>(const QString &text)>;
QCoro::Task<std::optional<QString>> askSftpInput(QWidget *parent, QString title, QString hint, QString initial = {},
    QString note = {}, SftpInputProblem problem = {});

// Owner and group ids; an empty field or one that is not a number gives none.
struct SftpOwnerGroup {
    std::optional<quint32> uid;
    std::optional<quint32> gid;
};
QCoro::Task<std::optional<SftpOwnerGroup>> askSftpOwnerGroup(QWidget *parent, std::optional<quint32> uid, std::optional<quint32> gid);

// "Upload File": a file name and its content, both unchecked.
struct SftpNewTextFile {
    QString name;
    QString content;
};
QCoro::Task<std::optional<SftpNewTextFile>> askSftpNewTextFile(QWidget *parent);

// The remote editor: the whole text when saved.
QCoro::Task<std::optional<QString>> askSftpEditedText(QWidget *parent, QString name, QString text);
