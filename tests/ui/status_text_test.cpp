#include "ui/status_text.h"

#include "config/theme.h"
#include "screenshot.h"
#include "test_loop.h"
#include "ui/install_theme.h"

#include <QTextLayout>
#include <algorithm>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The widths of the lines a label's text breaks into at the width of its contents.
QList<qreal> lineWidths(const QLabel &label)
{
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QList<qreal> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label.contentsRect().width());
        lines << line.naturalTextWidth();
    }
    layout.endLayout();
    return lines;
}

// A wrapped status line in a column of the sign-in card's width keeps its number of
// lines, shows its text whole, and never leaves a word or two alone on its last line.
TEST(StatusText, WrappedTextEndsInAFullLine)
{
    installTheme(buildLightTheme());
    const QList<QString> texts = {
        QStringLiteral("请输入我们发送到 ada@example.com 的 6 位验证码。"),
        QStringLiteral("Enter the 6-digit code we sent to ada.lovelace@example.com."),
        QStringLiteral("Geben Sie den 6-stelligen Code ein, den wir an ada@example.com gesendet haben."),
    };
    for (const QString &text : texts) {
        QWidget column;
        auto *layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *status = new StatusText(StatusText::Note);
        auto *plain = new QLabel(text);
        plain->setWordWrap(true);
        plain->setTextInteractionFlags(Qt::TextSelectableByMouse);
        plain->setAlignment(Qt::AlignCenter);
        status->setText(text);
        layout->addWidget(status);
        layout->addWidget(plain);
        column.resize(336, 300);
        column.show();
        processEvents();

        const QList<qreal> lines = lineWidths(*status);
        ASSERT_EQ(lines.size(), lineWidths(*plain).size()) << text.toStdString();
        ASSERT_GE(lines.size(), 2) << text.toStdString();
        EXPECT_EQ(status->height(), plain->height()) << text.toStdString();
        EXPECT_GE(lines.last() * 3, *std::max_element(lines.begin(), lines.end())) << text.toStdString();
        saveScreenshot(&column, QStringLiteral("status_text_%1").arg(texts.indexOf(text)));
    }
    installTheme(buildDarkTheme());
}

} // namespace
