/*
 * Passes texts that look like markup through plainToolTip() and checks that the tooltip reads
 * exactly like the input. shownText() stands in for the display by making Qt's own choice between
 * rich and plain text.
 */
#include "ui/plain_label.h"

#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// What Qt shows for a tooltip: rich text when it looks like it, else the text as it stands.
QString shownText(const QString &toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

TEST(PlainToolTipTest, TextFromOutsideShowsAsItStandsAndLoadsNothing)
{
    const QStringList texts = {
        QStringLiteral("<img src=\"/dev/zero\">"),
        QStringLiteral("Failure: <b>permission</b> & \"denied\""),
        QStringLiteral("report%2F<a href=\"file:///etc/passwd\">x</a>.txt"),
        QStringLiteral("plain name.txt"),
    };
    for (const QString &text : texts) {
        const QString tip = plainToolTip(text);
        EXPECT_EQ(shownText(tip), text) << text.toStdString();
        // Looks at the raw tip, not the text shown: a live tag would still be there, while an
        // escaped one begins with "&lt;".
        EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << text.toStdString();
        EXPECT_FALSE(tip.contains(QStringLiteral("<a "))) << text.toStdString();
    }
    EXPECT_TRUE(plainToolTip(QString()).isEmpty()) << "no tooltip at all, not an empty one";
}

} // namespace
