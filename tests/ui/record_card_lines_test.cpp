#include "ui/record_delegate.h"

#include <QFont>
#include <QFontMetrics>
#include <gtest/gtest.h>

// A card's two lines break where a space allows: an address is never split in the middle;
// a word longer than the line is, since nothing else fits.
TEST(RecordCardLines, BreakAtTheLastSpaceThatFits)
{
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    const QFontMetrics metrics(mono);
    const auto width = [&](const char *text) { return metrics.horizontalAdvance(QString::fromUtf8(text)); };
    const struct {
        const char *text;
        int width;
        QStringList lines;
    } cases[] = {
        {"localhost:8080 → db.internal:5432", width("localhost:8080 → db.inte"), {"localhost:8080 →", "db.internal:5432"}},
        {"localhost:8080 → db:5432", width("localhost:8080 → db:5432"), {"localhost:8080 → db:5432"}},
        {"averyveryverylongname:1", width("averyveryverylong"), {"averyveryverylong", "name:1"}},
        {"first line\nsecond", width("first line"), {"first line", "second"}},
    };
    for (const auto &c : cases) {
        QStringList expected;
        for (const QString &line : c.lines)
            expected.append(line);
        EXPECT_EQ(recordCardLines(QString::fromUtf8(c.text), metrics, c.width), expected) << c.text;
    }
}
