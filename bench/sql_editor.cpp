// The query editor on a 1 MB script: loading it (the whole text coloured), a letter typed
// mid-script and a quote typed at its top (which opens a literal that the next quote
// closes), a quote typed after the last one (a literal that nothing closes), each till the
// editor has painted again. Medians of the given number of rounds.
// Usage: sql_editor [rounds, default 5]
#include "features/database_workspace/editor/database_sql_editor.h"
#include "l10n/localization_scope.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextBlock>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QString script()
{
    QString text;
    for (int i = 0; text.size() < 1024 * 1024; ++i) {
        text += QStringLiteral("-- batch %1\nINSERT INTO orders (id, customer, note, total) VALUES (%1, 'customer %1', "
                               "'it''s \"fine\"', %2.50);\n")
                    .arg(i)
                    .arg(i % 997);
        if (i % 10 == 0)
            text += QStringLiteral("/* checked\n   by [audit] */ SELECT o.id, `total` FROM orders o WHERE o.id = :id"
                                   " AND o.customer LIKE @name;\n");
    }
    return text;
}

void settle(QWidget &editor)
{
    QCoreApplication::processEvents();
    editor.repaint();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double timed(QWidget &editor, const std::function<void()> &step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    settle(editor);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LocalizationScope texts;
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString text = script();
    QList<double> load, letter, openQuote, lastQuote;
    for (int round = 0; round < rounds; ++round) {
        DatabaseSqlEditor editor;
        editor.resize(900, 700);
        editor.show();
        settle(editor);
        load += timed(editor, [&] { editor.setPlainText(text); });
        QTextCursor middle(editor.document()->findBlockByNumber(editor.blockCount() / 2));
        editor.setTextCursor(middle);
        settle(editor);
        letter += timed(editor, [&] { editor.textCursor().insertText(QStringLiteral("x")); });
        QTextCursor top(editor.document());
        editor.setTextCursor(top);
        settle(editor);
        openQuote += timed(editor, [&] { editor.textCursor().insertText(QStringLiteral("'")); });
        editor.moveCursor(QTextCursor::End);
        settle(editor);
        lastQuote += timed(editor, [&] { editor.textCursor().insertText(QStringLiteral(" '")); });
    }
    std::printf("script: %lld characters, %d lines\n", qlonglong(text.size()), int(text.count(QLatin1Char('\n'))));
    std::printf("%-34s %10s\n", "step", "median ms");
    std::printf("%-34s %10.2f\n", "load (colour the whole text)", median(load));
    std::printf("%-34s %10.2f\n", "letter mid-script", median(letter));
    std::printf("%-34s %10.2f\n", "quote at the top", median(openQuote));
    std::printf("%-34s %10.2f\n", "quote after the last one", median(lastQuote));
    return 0;
}
