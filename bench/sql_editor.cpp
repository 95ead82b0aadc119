// The query editor on a 1 MB script: loading it (the whole text coloured, till painted), then
// keys typed as key events through the event loop: a letter mid-script, a quote at its top
// (which opens a literal that the next quote closes, recolouring the rest of the script) and
// a quote after the last one (a literal that nothing closes). For each key, the worst gap of
// the UI thread (between ticks of a 1 ms timer) from the key till its colours are all done
// and painted. Medians and worst of the given number of rounds; goal: every gap under 16 ms.
// Usage: sql_editor [rounds, default 5]
#include "features/database_workspace/editor/database_sql_editor.h"
#include "features/database_workspace/editor/database_sql_highlighter.h"
#include "l10n/localization_scope.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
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

// Types one key as a key press and release through the event loop; answers the UI thread's
// longest gap till the highlighter has caught up and 50 ms more have passed.
double worstGap(DatabaseSqlEditor &editor, Qt::Key key, const QString &text)
{
    const auto *highlighter = editor.document()->findChild<DatabaseSqlHighlighter *>();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    qint64 quietSince = -1;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
        if (highlighter && highlighter->catchingUp())
            quietSince = -1;
        else if (quietSince < 0)
            quietSince = now;
        else if (now - quietSince > 50'000'000)
            loop.quit();
    });
    tick.start(1);
    QCoreApplication::postEvent(&editor, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(&editor, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    loop.exec();
    return double(worst) / 1e6;
}

double worst(const QList<double> &values)
{
    return *std::max_element(values.begin(), values.end());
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
        editor.setFocus();
        QTextCursor middle(editor.document()->findBlockByNumber(editor.blockCount() / 2));
        editor.setTextCursor(middle);
        settle(editor);
        letter += worstGap(editor, Qt::Key_X, QStringLiteral("x"));
        QTextCursor top(editor.document());
        editor.setTextCursor(top);
        settle(editor);
        openQuote += worstGap(editor, Qt::Key_Apostrophe, QStringLiteral("'"));
        editor.moveCursor(QTextCursor::End);
        settle(editor);
        lastQuote += worstGap(editor, Qt::Key_Apostrophe, QStringLiteral("'"));
    }
    std::printf("script: %lld characters, %d lines\n", qlonglong(text.size()), int(text.count(QLatin1Char('\n'))));
    std::printf("load (colour the whole text, till painted): %.2f ms median\n", median(load));
    std::printf("%-34s %16s %16s\n", "key", "median gap ms", "worst gap ms");
    std::printf("%-34s %16.2f %16.2f\n", "letter mid-script", median(letter), worst(letter));
    std::printf("%-34s %16.2f %16.2f\n", "quote at the top", median(openQuote), worst(openQuote));
    std::printf("%-34s %16.2f %16.2f\n", "quote after the last one", median(lastQuote), worst(lastQuote));
    return 0;
}
