#pragma once

#include <QFont>
#include <QString>

class QLabel;

// Pieces the SFTP browser's dialogs share.
// The fixed-width font of file contents, 12 pixels.
QFont sftpMonospaceFont();
// A semibold heading cut with an ellipsis to `width` (the whole text as its tooltip).
QLabel *makeSftpHeading(const QString &text, int width);
