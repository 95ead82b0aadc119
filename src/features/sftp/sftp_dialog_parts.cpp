/*
 * Builds the fixed-width font and the elided heading label shared by dialogs, both sized in
 * pixels.
 */
#include "features/sftp/sftp_dialog_parts.h"
#include "ui/plain_label.h"

#include <QLabel>

QFont sftpMonospaceFont()
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    return font;
}

QLabel *makeSftpHeading(const QString &text, int width)
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("dialogTitle"));
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(15);
    label->setFont(font);
    label->setMinimumWidth(40);
    // The cut is measured with the label's own font, so the font has to be set before this line.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, width));
    label->setToolTip(plainToolTip(text));
    return label;
}
