// The query editor: its colours (also after edits far from what they change), completion
// from the caret's name through the dialog, and the words the schema tree offers.
#include "features/database_workspace/editor/database_sql_completion.h"
#include "features/database_workspace/editor/database_sql_completion_dialog.h"
#include "features/database_workspace/editor/database_sql_editor.h"
#include "features/database_workspace/editor/database_sql_highlighter.h"
#include "features/database_workspace/editor/database_sql_keywords.h"
#include "features/database_workspace/screen/database_sql_suggestions.h"
#include "key_input.h"
#include "test_loop.h"

#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

// Checks the SQL editor from its parts up to the whole widget. Highlighter cases turn a document's
// layout formats into a short text through runs() and runClass(), then compare it with a literal
// or with freshRuns() on the same text, so an edited document must end up as a newly coloured one
// does. Completion cases build the candidate list first, then filter it in the dialog, then open
// that dialog from the editor with Ctrl+Space. The GUI cases depend on order: a widget is shown or
// activated before its focus, geometry or pixels are read.
QString runClass(const QTextCharFormat &format)
{
    const QColor colour = format.foreground().color();
    // The first matching colour wins, so two kinds sharing a colour would be reported under the
    // earlier name. A colour outside the list becomes "?", which makes a comparison fail visibly
    // instead of dropping the run.
    QString name = colour == DatabaseSqlHighlighter::kCommentColor       ? QStringLiteral("comment")
                   : colour == DatabaseSqlHighlighter::kStringColor      ? QStringLiteral("string")
                   : colour == DatabaseSqlHighlighter::kQuotedNameColor  ? QStringLiteral("name")
                   : colour == DatabaseSqlHighlighter::kNumberColor      ? QStringLiteral("number")
                   : colour == DatabaseSqlHighlighter::kParameterColor   ? QStringLiteral("param")
                   : colour == DatabaseSqlHighlighter::kKeywordColor     ? QStringLiteral("keyword")
                                                                         : QStringLiteral("?");
    // The weight is recorded apart from the colour: a semi-bold keyword reads "keyword*", and a
    // keyword that lost its weight would read "keyword" and fail.
    if (format.fontWeight() == QFont::DemiBold)
        name += QLatin1Char('*');
    return name;
}

// The coloured runs of a document, "text=class" ("*" for semi-bold), lines apart by " / ".
QString runs(const QTextDocument &document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QList<QTextLayout::FormatRange> ranges = block.layout()->formats();
        // Sorting by start makes the text independent of the order in which the layout holds its
        // ranges.
        std::sort(ranges.begin(), ranges.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
        QStringList line;
        for (const QTextLayout::FormatRange &range : ranges)
            line.append(block.text().mid(range.start, range.length) + QLatin1Char('=') + runClass(range.format));
        lines.append(line.join(QLatin1Char(' ')));
    }
    return lines.join(QStringLiteral(" / "));
}

// The reference for the edit tests: a new document and a new highlighter carry no state from
// earlier edits, so any difference from it comes from the recolouring after an edit.
QString freshRuns(const QString &text)
{
    QTextDocument document;
    DatabaseSqlHighlighter highlighter(&document);
    document.setPlainText(text);
    highlighter.rehighlight();
    return runs(document);
}

TEST(SqlHighlighter, ColoursEachKindOfToken)
{
    // The rows also pin what stays plain. The digit in "a1" belongs to a word, while "x.5" gives
    // the number 5 and "1.2.3" splits into 1.2 and 3. A parameter needs a letter or underscore
    // after its sign, so "$1" colours only the 1 and "@@" nothing. Keywords match as whole words
    // in either case, so "selection" and "select_" are plain.
    const struct {
        const char *text, *expected;
    } cases[] = {
        {"SELECT 'it''s' -- done", "SELECT=keyword* 'it''s'=string -- done=comment"},
        {"[select] \"a\"\"b\" `from`", "[select]=name \"a\"\"b\"=name `from`=name"},
        {"a1 x.5 1.25 1.2.3 7e3 _1", "5=number 1.25=number 1.2=number 3=number"},
        {":name @v $1 $_x @@ x:y", ":name=param @v=param 1=number $_x=param :y=param"},
        {"selection _select select_ Select", "Select=keyword*"},
        {"/* a\nb */ FROM", "/* a=comment / b */=comment FROM=keyword*"},
        {"'a\nb' OR x", "'a=string / b'=string OR=keyword*"},
        // Nothing closes them: the opener is plain and the rest is coloured as usual.
        {"SELECT 'open FROM t", "SELECT=keyword* FROM=keyword*"},
        {"/* open\nSELECT 1", " / SELECT=keyword* 1=number"},
        {"[open\nAND `x", " / AND=keyword*"},
        // A last doubled quote ends the literal; its second quote opens none.
        {"x = 'abc'' AND", "'abc'=string AND=keyword*"},
        {"/*/ NOT", "NOT=keyword*"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(freshRuns(QString::fromUtf8(c.text)).toStdString(), c.expected) << c.text;
}

// Edits that decide whether an opener far above is closed: each leaves the colours a
// fresh highlight of the same text gives.
TEST(SqlHighlighter, EditsFarBelowRecolourTheOpenerTheyClose)
{
    QTextDocument document;
    DatabaseSqlHighlighter highlighter(&document);
    // Four openers, one of each kind and each on its own line, with nothing to close them. The
    // keywords between them show whether an opener wrongly swallows the lines below it.
    document.setPlainText(QStringLiteral("SELECT 'a FROM t\n[b\nWHERE x\n/* c\nAND 1\n\"d\nOR 2"));
    highlighter.rehighlight();
    // Inserting through a cursor reaches the highlighter as a small change at the end of the
    // document, far from the opener it closes; setPlainText would replace everything and miss that
    // path.
    const auto append = [&](const QString &text) {
        QTextCursor cursor(&document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    };
    // Counts characters, while the caller passes strlen(), which counts bytes. The two agree
    // because the closers are plain ASCII.
    const auto removeLast = [&](int count) {
        QTextCursor cursor(&document);
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, count);
        cursor.removeSelectedText();
    };
    // Kept as the state that each removal below must bring back.
    const QString unclosed = runs(document);
    EXPECT_EQ(unclosed, "SELECT=keyword* FROM=keyword* /  / WHERE=keyword* /  / AND=keyword* 1=number /  / OR=keyword* 2=number");
    // Each closer pairs with one opener above. The last row appends a doubled quote, which has to
    // close the literal just as a single one does.
    const struct {
        const char *closer, *contains;
    } closers[] = {
        {" '", "'a FROM t=string"}, {" ]", "[b=name"}, {" */", "/* c=comment"}, {" \"", "\"d=name"}, {" ''", "'a FROM t=string"}};
    for (const auto &c : closers) {
        append(QString::fromUtf8(c.closer));
        EXPECT_EQ(runs(document).toStdString(), freshRuns(document.toPlainText()).toStdString()) << c.closer;
        // Matching the fresh colouring is not enough, since both could leave the opener plain.
        // This makes sure that the closer really coloured it.
        EXPECT_TRUE(runs(document).contains(QString::fromUtf8(c.contains))) << c.closer << ": " << runs(document).toStdString();
        removeLast(int(strlen(c.closer)));
        // Taking the closer away must also clear the colours it caused, up to the opener's line.
        EXPECT_EQ(runs(document).toStdString(), unclosed.toStdString()) << c.closer;
    }

    // One of two closers removed: the other, now the last, still closes.
    append(QStringLiteral(" ] ]"));
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    // The text ends in " ] ]". Two steps left put the cursor right after the first bracket, so
    // that one is deleted and the last remains.
    cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 2);
    cursor.deletePreviousChar();
    EXPECT_EQ(runs(document).toStdString(), freshRuns(document.toPlainText()).toStdString());
    // Undo and a whole new text take the same way.
    document.undo();
    EXPECT_EQ(runs(document).toStdString(), freshRuns(document.toPlainText()).toStdString());
    // Here the closing bracket comes before the opening one, so finding a closer somewhere in the
    // text is not enough; its place counts.
    document.setPlainText(QStringLiteral("x ]\n[y"));
    EXPECT_EQ(runs(document).toStdString(), freshRuns(document.toPlainText()).toStdString());
}

// A quote at the top of a long script recolours all of it: the key returns with that work
// left for later turns, a key typed meanwhile is taken in, and once the work is done the
// colours are those of the text coloured anew.
TEST(SqlHighlighter, ALongRecolouringRunsInSlicesAndEndsAsAFreshColouring)
{
    // Each line holds a complete literal, so one more quote at the top shifts the pairing in all
    // 20000 lines: 'SELECT ' becomes a literal, the a falls outside, and the next literal runs on
    // into the following line.
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("SELECT 'a', \"b\" FROM t%1; -- c\n").arg(i);
    // Laid out as the editor lays it out.
    QTextDocument document;
    // The document takes ownership of the layout.
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    DatabaseSqlHighlighter highlighter(&document);
    document.setPlainText(text);
    EXPECT_FALSE(highlighter.catchingUp()) << "a whole new text is coloured at once";
    QTextCursor top(&document);
    top.insertText(QStringLiteral("'"));
    // Read straight after the insertion, before the event loop turns again, so it shows that the
    // edit returned with work still to do.
    EXPECT_TRUE(highlighter.catchingUp());
    QTextCursor middle(document.findBlockByNumber(10000));
    middle.insertText(QStringLiteral("/* "));
    ASSERT_TRUE(waitUntil([&] { return !highlighter.catchingUp(); }));
    QTextDocument fresh;
    fresh.setDocumentLayout(new QPlainTextDocumentLayout(&fresh));
    DatabaseSqlHighlighter freshHighlighter(&fresh);
    fresh.setPlainText(document.toPlainText());
    EXPECT_EQ(runs(document), runs(fresh));
}

TEST(SqlCompletion, CandidatesAreKeywordsThenSuggestionsOnceInLowerCaseOrder)
{
    const QStringList keywordsOnly = sql_completion::candidates({});
    ASSERT_EQ(keywordsOnly.size(), 93);
    EXPECT_EQ(keywordsOnly.first(), "ALL");
    EXPECT_EQ(keywordsOnly.last(), "WITH");
    EXPECT_TRUE(std::is_sorted(keywordsOnly.begin(), keywordsOnly.end()));
    // Blank means empty after trimming, although an entry that is kept is not trimmed, as " alpha
    // " below shows.
    EXPECT_EQ(sql_completion::candidates({"", "   ", "\t"}), keywordsOnly) << "blank suggestions are dropped";

    const QStringList words = sql_completion::candidates({"users", "Zeta", "users", "SELECT", "select", " alpha ", "db.users"});
    // Of the seven suggestions, the second "users" is a duplicate and "SELECT" is already a
    // keyword. That leaves five new words: users, Zeta, select, " alpha " and db.users.
    EXPECT_EQ(words.size(), 93 + 5) << "exact duplicates once; \"select\" is not \"SELECT\"";
    EXPECT_EQ(words.first(), " alpha ") << "used as given";
    const qsizetype select = words.indexOf("SELECT");
    EXPECT_EQ(words.indexOf("select"), select + 1) << "equal lower-case forms stay together";
    // Order goes by the lower-case form: "db.users" comes before "delete" because b precedes e.
    // Comparing the raw text would put all capitals ahead of it.
    EXPECT_LT(words.indexOf("db.users"), words.indexOf("DELETE"));
    EXPECT_LT(words.indexOf("users"), words.indexOf("USING"));
    EXPECT_EQ(words.last(), "Zeta");
}

TEST(SqlCompletion, SchemaTreeOffersNamesAndDottedPathsOnce)
{
    // Builds a table with a single column, enough to give a path one level below the table.
    const auto table = [](const char *name, const char *column) {
        return MetaDataNode::parent(MetaType::table, name, {MetaDataNode::leaf(MetaType::column, column, DataType::number)});
    };
    const QList<MetaDataNode> tree{MetaDataNode::parent(
        MetaType::instance, "server",
        {MetaDataNode::parent(MetaType::database, "db",
                              {MetaDataNode::parent(MetaType::schema, "public", {table("users", "id"), table("orders", "id")})}),
         MetaDataNode::parent(MetaType::database, "db2")})};
    // The walk goes depth first and offers each node's name, then its dotted path. The server's
    // name is offered but begins no path, so the database's path equals its name and appears once.
    // Both tables have an "id": the bare name comes once, the two full paths both stay.
    EXPECT_EQ(sqlEditorSuggestions(tree),
              (QStringList{"server", "db", "public", "db.public", "users", "db.public.users", "id", "db.public.users.id",
                           "orders", "db.public.orders", "db.public.orders.id", "db2"}));
    // A top-level table (SQLite) has no path of its own; its columns do.
    EXPECT_EQ(sqlEditorSuggestions({table("notes", "body")}), (QStringList{"notes", "body", "notes.body"}));
    EXPECT_TRUE(sqlEditorSuggestions({}).isEmpty());
}

// One completion from start to end: the text and selection before it, the filter the dialog must
// open with, the word picked, and the text and caret it must leave. Positions count QString units,
// not bytes.
struct Completion {
    const char *text;
    int caret;     // -1: the end
    int anchor;    // -1: the caret
    const char *filter;
    const char *choice;
    const char *result;
    // The caret lands right after the inserted word: "name" put in at 7 gives 11.
    int caretAfter;
};

TEST(SqlEditor, CompletionReplacesTheNameBeforeTheCaret)
{
    // A name reaches back from the caret over ASCII letters, digits, "_", "." and "$"; the é
    // before "ab" ends it. Only the part before the caret is replaced, so "nam_e" with the caret
    // after "nam" keeps its "_e". In the selection row the selected " FROM t" stays in the text.
    const Completion cases[] = {
        {"SELECT * FROM db.pub", -1, -1, "db.pub", "db.public.users", "SELECT * FROM db.public.users", 29},
        {"users", 0, -1, "", "SELECT", "SELECTusers", 6},
        {"SELECT na FROM t", 9, -1, "na", "name", "SELECT name FROM t", 11},
        {"SELECT nam_e FROM t", 10, -1, "nam", "name", "SELECT name_e FROM t", 11},
        {"WHERE x = $us_1", -1, -1, "$us_1", "$user", "WHERE x = $user", 15},
        {"SELECT éab", -1, -1, "ab", "ABS", "SELECT éABS", 11},
        {"SELECT 1;\nFROM us", -1, -1, "us", "users", "SELECT 1;\nFROM users", 20},
        {"SELECT ", -1, -1, "", "1", "SELECT 1", 8},
        // With a selection the name ends where the selection began.
        {"SELECT co FROM t", 16, 9, "co", "count", "SELECT count FROM t", 12},
    };
    for (const Completion &c : cases) {
        DatabaseSqlEditor editor;
        editor.show();
        editor.setPlainText(QString::fromUtf8(c.text));
        QTextCursor cursor = editor.textCursor();
        const int caret = c.caret < 0 ? int(QString::fromUtf8(c.text).size()) : c.caret;
        // The anchor has to be set first: a plain setPosition moves both ends, and KeepAnchor then
        // moves only the caret.
        cursor.setPosition(c.anchor < 0 ? caret : c.anchor);
        cursor.setPosition(caret, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
        editor.setSuggestions({"db.public.users", "name", "$user", "users", "ABS", "1", "count"});
        QTest::keyClick(&editor, Qt::Key_Space, Qt::ControlModifier);
        // The dialog is a child of the editor and the key press returns while it is open; a
        // blocking dialog would never let the test get here.
        auto *dialog = editor.findChild<DatabaseSqlCompletionDialog *>();
        ASSERT_TRUE(dialog) << c.text;
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->filterField()->text(), QString::fromUtf8(c.filter)) << c.text;
        dialog->filterField()->setText(QString::fromUtf8(c.choice));
        // The row is looked up by the exact word because the filter matches anywhere: "users" also
        // shows "db.public.users", which comes first.
        const qsizetype row = dialog->shownWords().indexOf(QString::fromUtf8(c.choice));
        ASSERT_GE(row, 0) << c.text;
        dialog->wordList()->setCurrentRow(int(row));
        QTest::keyClick(dialog->wordList(), Qt::Key_Return);
        EXPECT_EQ(editor.toPlainText(), QString::fromUtf8(c.result)) << c.text;
        EXPECT_EQ(editor.textCursor().position(), c.caretAfter) << c.text;
        EXPECT_FALSE(editor.textCursor().hasSelection()) << c.text;
        // Removing the typed name and inserting the choice must form a single edit, or one undo
        // would stop at the text without the name.
        editor.undo();
        EXPECT_EQ(editor.toPlainText(), QString::fromUtf8(c.text)) << "one undo step: " << c.text;
    }
}

TEST(SqlCompletionDialog, FiltersAndChoosesByKeyboard)
{
    // Zero-padded names t000 to t149 plus one dotted path: with the 93 keywords there are 244
    // candidates, more than the dialog shows at once.
    QStringList suggestions;
    for (int i = 0; i < 150; ++i)
        suggestions.append(QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')));
    suggestions.append(QStringLiteral("db.public.users"));
    const QStringList candidates = sql_completion::candidates(suggestions);

    {
        DatabaseSqlCompletionDialog dialog(candidates, QStringLiteral("SEL"));
        // A widget reports focus only in an active window, so showing the dialog would not be
        // enough for the focus checks.
        activate(&dialog);
        EXPECT_TRUE(dialog.filterField()->hasFocus());
        // Typing goes on with the name: the filter starts with its caret after it.
        EXPECT_FALSE(dialog.filterField()->hasSelectedText());
        // Were the given name selected, this key would replace it and leave "E" instead of "SELE".
        QTest::keyClicks(dialog.filterField(), QStringLiteral("E"));
        EXPECT_EQ(dialog.filterField()->text(), "SELE");
        EXPECT_EQ(dialog.size(), QSize(440, 360));
        EXPECT_EQ(dialog.windowTitle(), "SQL completion");
        EXPECT_EQ(dialog.filterField()->placeholderText(), "Filter keywords, tables, and columns");
        EXPECT_EQ(dialog.wordList()->font().pixelSize(), 12);
        EXPECT_EQ(dialog.shownWords(), (QStringList{"SELECT"}));
        // The query is trimmed and compared in lower case; a containment, not a prefix.
        dialog.filterField()->setText(QStringLiteral("  uSeR "));
        EXPECT_EQ(dialog.shownWords(), (QStringList{"db.public.users"}));
        dialog.filterField()->clear();
        QTest::keyClicks(dialog.filterField(), QStringLiteral("t1"));
        EXPECT_EQ(dialog.shownWords().size(), 50) << "t100..t149";
        // At most 100 entries, in candidate order.
        dialog.filterField()->clear();
        EXPECT_EQ(dialog.shownWords(), candidates.mid(0, 100));

        // Down goes from the filter into the list; Enter takes the current entry.
        QTest::keyClicks(dialog.filterField(), QStringLiteral("t14"));
        // The first Down moves the focus and leaves t140 current; the second, sent to the list,
        // goes on to t141.
        QTest::keyClick(dialog.filterField(), Qt::Key_Down);
        EXPECT_TRUE(dialog.wordList()->hasFocus());
        QTest::keyClick(dialog.wordList(), Qt::Key_Down);
        QTest::keyClick(dialog.wordList(), Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.chosen(), "t141");
    }
    {
        // Nothing to show: the list makes way for the note, and Enter chooses nothing.
        DatabaseSqlCompletionDialog dialog(candidates, QStringLiteral("zzz"));
        dialog.show();
        EXPECT_TRUE(dialog.shownWords().isEmpty());
        EXPECT_FALSE(dialog.wordList()->isVisible());
        const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel *label) {
            return label->isVisible() && label->text() == "No matching suggestions" && (label->alignment() & Qt::AlignHCenter);
        }));
        QTest::keyClick(dialog.filterField(), Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        // A click on an entry, once there is one, closes with it.
        dialog.filterField()->setText(QStringLiteral("t007"));
        // Lets the refilled list lay itself out before the entry's rectangle is read.
        processEvents();
        QListWidget *list = dialog.wordList();
        const QRect entry = list->visualItemRect(list->item(0));
        // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to
        // the list widget.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.chosen(), "t007");
    }
    {
        // Escape and Cancel close it without a word.
        DatabaseSqlCompletionDialog dialog(candidates, QString());
        dialog.show();
        QTest::keyClick(dialog.filterField(), Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.chosen(), QString());
        DatabaseSqlCompletionDialog other(candidates, QString());
        other.show();
        const QList<QPushButton *> buttons = other.findChildren<QPushButton *>();
        // Cancel is the only button; a word is taken by Enter or by a click on its entry.
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons.first()->text(), "Cancel");
        buttons.first()->click();
        EXPECT_EQ(other.result(), QDialog::Rejected);
    }
}

TEST(SqlEditor, EscapeLeavesTheTextAndTheFocusReturns)
{
    // A parent window gives the focus somewhere to return to and lets the last check ask which of
    // its widgets holds it.
    QWidget window;
    auto *editor = new DatabaseSqlEditor(&window);
    window.resize(600, 400);
    editor->resize(600, 400);
    activate(&window);
    editor->setFocus();
    editor->setPlainText(QStringLiteral("SELECT us"));
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
    auto *dialog = editor->findChild<DatabaseSqlCompletionDialog *>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(waitUntil([&] { return dialog->filterField()->hasFocus(); })) << "the filter holds the focus";
    EXPECT_TRUE(dialog->isModal());
    QTest::keyClick(dialog->filterField(), Qt::Key_Escape);
    EXPECT_EQ(editor->toPlainText(), "SELECT us");
    EXPECT_EQ(editor->textCursor().position(), 9);
    // This wait also matters for the next part: a closed dialog still among the children could be
    // found in place of the new one.
    EXPECT_TRUE(waitUntil([&] { return !editor->findChild<DatabaseSqlCompletionDialog *>(); })) << "deleted when closed";

    // A choice gives the focus back to the editor.
    QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
    dialog = editor->findChild<DatabaseSqlCompletionDialog *>();
    ASSERT_TRUE(dialog);
    // Lower-case text finds the keyword, and what goes into the editor is the candidate's own
    // spelling, "USING", in place of "us".
    dialog->filterField()->setText(QStringLiteral("using"));
    QTest::keyClick(dialog->filterField(), Qt::Key_Enter);
    EXPECT_EQ(editor->toPlainText(), "SELECT USING");
    EXPECT_EQ(window.focusWidget(), editor);
}

TEST(SqlEditor, GutterAndEmptyHint)
{
    DatabaseSqlEditor editor;
    editor.resize(400, 300);
    editor.show();
    processEvents();
    EXPECT_EQ(editor.placeholderText(), "Write a query...");
    EXPECT_EQ(editor.gutterWidth(), 48);
    // The text area must start where the gutter ends, measured inside the frame, or the text would
    // run under the line numbers.
    EXPECT_EQ(editor.viewport()->x() - editor.contentsRect().left(), 48);
    const QImage image = editor.grab().toImage();
    // The gutter covers columns 0 to 47 from the contents' left edge, so its last column is 47.
    // Row 100 is below the one line of an empty editor, clear of its number.
    const int edge = editor.contentsRect().left() + 48 - 1;
    EXPECT_EQ(image.pixelColor(edge, 100).rgb(), editor.palette().color(QPalette::Mid).rgb()) << "the divider at the gutter's right";
    EXPECT_EQ(image.pixelColor(edge - 2, 100).rgb(), editor.palette().color(QPalette::AlternateBase).rgb());

    // Lines enough for more digits widen the gutter at once, without a resize.
    QString many;
    // Gives 100001 lines, the last one empty, so the numbers need six digits.
    for (int i = 0; i < 100000; ++i)
        many += QStringLiteral("x\n");
    editor.setPlainText(many);
    processEvents();
    EXPECT_GT(editor.gutterWidth(), 48);
    EXPECT_EQ(editor.viewport()->x() - editor.contentsRect().left(), editor.gutterWidth());
    // The margin and the widget painted in it are separate, so the child's own width is checked as
    // well.
    const auto gutters = editor.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    EXPECT_TRUE(std::any_of(gutters.begin(), gutters.end(),
                            [&](const QWidget *child) { return child->width() == editor.gutterWidth(); }));
}

// The words are stored in lower case and looked up in any case; the completion list shows the same
// 93 in capitals.
TEST(SqlKeywords, NinetyThreeWordsInLowerCase)
{
    ASSERT_EQ(sql_keywords::all().size(), 93);
    for (const QString &word : sql_keywords::all()) {
        EXPECT_EQ(word, word.toLower());
        EXPECT_TRUE(sql_keywords::contains(word.toUpper()));
    }
    EXPECT_FALSE(sql_keywords::contains(u"default"));
    EXPECT_TRUE(sql_keywords::contains(u"Pragma"));
}

} // namespace
