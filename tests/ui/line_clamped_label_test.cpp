#include "ui/line_clamped_label.h"

#include "test_loop.h"

#include <gtest/gtest.h>

// Long texts keep to their lines with an ellipsis at the end; short ones are shown whole;
// a wider label shows more of the same text.
TEST(LineClampedLabel, KeepsToItsLinesAndCutsTheLastWithAnEllipsis)
{
    const QString long_ = QStringLiteral("The terminal is not at a shell prompt, so no diagnostic commands were typed. "
                                         "Finish or leave the running program and try again.");
    const struct {
        const char *what;
        QString text;
        int width;
        bool cut;
    } cases[] = {
        {"long, narrow", long_, 220, true},
        {"line breaks become blanks", QStringLiteral("first\nsecond\nthird"), 400, false},
        {"short", QStringLiteral("Request failed."), 220, false},
        {"long, wide enough", long_, 2000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LineClampedLabel label(2);
        label.resize(c.width, 100);
        label.setFullText(c.text);
        label.show();
        processEvents();
        const QStringList lines = label.text().split(QLatin1Char('\n'));
        EXPECT_LE(lines.size(), 2);
        for (const QString &line : lines)
            EXPECT_LE(label.fontMetrics().horizontalAdvance(line), c.width);
        EXPECT_EQ(label.text().endsWith(QChar(0x2026)), c.cut);
        EXPECT_EQ(label.fullText(), c.text);
        if (!c.cut) {
            EXPECT_EQ(QString(label.text()).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                      QString(c.text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        }
    }
}

// A text set while the label is hidden is kept to its lines once the label shows again, also
// when its size did not change meanwhile (a view left and come back to).
TEST(LineClampedLabel, ATextSetWhileHiddenIsClampedWhenShownAgain)
{
    const QString long_ = QStringLiteral("The terminal is not at a shell prompt, so no diagnostic commands were typed. "
                                         "Finish or leave the running program and try again.");
    QWidget window;
    window.resize(220, 100);
    auto *label = new LineClampedLabel(2, &window);
    label->resize(220, 100);
    label->setFullText(QStringLiteral("Request failed."));
    window.show();
    processEvents();
    window.hide();
    label->setFullText(long_);
    window.show();
    processEvents();
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 2);
    for (const QString &line : lines)
        EXPECT_LE(label->fontMetrics().horizontalAdvance(line), 220);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
}
