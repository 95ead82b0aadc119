#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <functional>

class QPlainTextEdit;

// The read-only text of the SFTP browser (properties, digests, search results, View
// Text, history): title, copy and close buttons, the text selectable in a fixed-width
// font. A click outside does not close it.
class SftpContentDialog : public QDialog {
    Q_OBJECT
public:
    // `copied` runs after the copy button put the text on the clipboard.
    SftpContentDialog(const QString &title, const QString &text, std::function<void()> copied, QWidget *parent = nullptr);
    QString text() const;

private:
    QPlainTextEdit *_text;
};

// Opens the dialog and returns at once; it deletes itself when closed.
SftpContentDialog *showSftpContentDialog(QWidget *parent, const QString &title, const QString &text, std::function<void()> copied);

// A file's first bytes as an image (pan with the mouse, zoom with the wheel), a
// hexadecimal dump when they look binary, or text. Returns at once.
QDialog *showSftpPreview(QWidget *parent, const QString &name, const QByteArray &bytes);
