/*
 * Gives the record list model a second list of entries and counts what it reports, then drives a
 * shown view to see what a change repaints, where loose cards go, what stays in place and which
 * signals keys and clicks raise. A key identifies a record across two lists, and one-letter keys
 * let a whole list be written as a string. ModelLog and PaintedRegion are created after the first
 * setEntries(), so they record just the change under test. The view tests wait for exposure before
 * they measure.
 */
#include "ui/record_list_model.h"
#include "ui/record_list_view.h"

#include "test_loop.h"

#include <QPaintEvent>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Makes one entry per character, in order. A key that also occurs in `changed` gets a different
// title: "ab" with "b" changed gives the titles "a" and "new b".
QList<RecordEntry> entriesOf(const QString &keys, const QString &changed = {})
{
    QList<RecordEntry> entries;
    for (const QChar key : keys) {
        RecordEntry entry;
        entry.key = key;
        entry.title = changed.contains(key) ? QStringLiteral("new ") + key : QString(key);
        entries.append(entry);
    }
    return entries;
}

// Joins the keys in row order, the reverse of entriesOf(), so that an order can be compared as one
// string.
QString keysOf(const RecordListModel &model)
{
    QString keys;
    for (const RecordEntry &entry : model.entries())
        keys += entry.key;
    return keys;
}

// What a model reported while it changed, as a view would see it.
struct ModelLog {
    // These count rows, not signals, so a run reported in one signal and the same rows reported
    // singly give equal numbers.
    int removed = 0;
    int inserted = 0;
    int changed = 0;
    int resets = 0;

    // The lambdas hold `this`, so the log has to stay at its address for as long as the model may
    // emit.
    explicit ModelLog(RecordListModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex &, int first, int last) {
            // Both ends are inclusive, so rows 1 to 3 count as three.
            removed += last - first + 1;
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex &, int first, int last) {
            inserted += last - first + 1;
        });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [this](const QModelIndex &a, const QModelIndex &b) {
            changed += b.row() - a.row() + 1;
        });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; });
    }
};

TEST(RecordListModelTest, ChangesOnlyTheRowsThatDiffer)
{
    struct Case {
        const char *name;
        QString before;
        QString after;
        QString changed;
        int removed;
        int inserted;
        int rowsChanged;
    };
    // A move counts as one removal and one insertion. When the moved record is also renamed, the
    // new title arrives with the insertion, so no changed row is reported. Reversing "abcd" can
    // leave just one row in place, because any two of its records swap their order: three go and
    // three come.
    const QList<Case> cases{
        {"one record renamed", "abcdef", "abcdef", "d", 0, 0, 1},
        {"nothing changed", "abcdef", "abcdef", "", 0, 0, 0},
        {"one added in the middle", "abcdef", "abcxdef", "", 0, 1, 0},
        {"a run added at both ends", "abc", "xyabcz", "", 0, 3, 0},
        {"one removed", "abcdef", "abdef", "", 1, 0, 0},
        {"a group collapsed", "aBCDe", "ae", "", 3, 0, 0},
        {"one moved to the end", "abcdef", "bcdefa", "", 1, 1, 0},
        {"one moved up and renamed", "abcdef", "aebcdf", "e", 1, 1, 0},
        {"reversed", "abcd", "dcba", "", 3, 3, 0},
        {"emptied", "abc", "", "", 3, 0, 0},
        {"filled", "", "abc", "", 0, 3, 0},
        {"everything replaced", "abc", "xyz", "", 3, 3, 0},
    };
    for (const Case &c : cases) {
        RecordListModel model;
        // Filled before the log connects, so these insertions are not counted.
        model.setEntries(entriesOf(c.before));
        ModelLog log(model);
        model.setEntries(entriesOf(c.after, c.changed));
        EXPECT_EQ(keysOf(model), c.after) << c.name;
        // The titles are checked besides the keys, since a model that kept the old row would still
        // show the right order.
        for (const RecordEntry &entry : model.entries())
            EXPECT_EQ(entry.title, c.changed.contains(entry.key) ? "new " + entry.key : entry.key) << c.name;
        EXPECT_EQ(log.removed, c.removed) << c.name;
        EXPECT_EQ(log.inserted, c.inserted) << c.name;
        EXPECT_EQ(log.changed, c.rowsChanged) << c.name;
        EXPECT_EQ(log.resets, 0) << c.name;
    }
}

TEST(RecordListModelTest, AnEntryWhoseKindChangesIsReplacedRatherThanChanged)
{
    RecordListModel model;
    model.setEntries(entriesOf("abc"));
    ModelLog log(model);
    QList<RecordEntry> next = entriesOf("abc", "b");
    // This row differs in title and in kind at once; the change of kind decides, giving a removal
    // and an insertion.
    next[1].kind = RecordEntry::Kind::Group;
    model.setEntries(next);
    EXPECT_EQ(log.changed, 0) << "a changed row keeps its size, a header is taller than a row";
    EXPECT_EQ(log.removed, 1);
    EXPECT_EQ(log.inserted, 1);
    EXPECT_EQ(model.entry(1).kind, RecordEntry::Kind::Group);
}

// The viewport's paint events, merged.
struct PaintedRegion : QObject {
    QWidget *watched;
    QRegion painted;

    // Starts recording at once, so paints still pending from the first show must be over before
    // this is created.
    explicit PaintedRegion(QWidget *viewport) : watched(viewport) { viewport->installEventFilter(this); }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == watched && event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        // Lets the event go on to the viewport, which still has to paint.
        return false;
    }
};

TEST(RecordListViewTest, AChangedRecordRepaintsItsRowAlone)
{
    // Rows and cards are laid out differently, so the repaint is checked in both.
    for (const bool grid : {false, true}) {
        RecordListView view;
        view.resize(800, 500);
        view.setGrid(grid);
        QList<RecordEntry> entries = entriesOf("abcdefghijklmnop");
        entries[0].kind = RecordEntry::Kind::Group;
        view.records().setEntries(entries);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        PaintedRegion painted(view.viewport());

        // Entry 5 is "f", the row measured below; the other entries are handed over unchanged.
        entries[5].title = QStringLiteral("renamed");
        view.records().setEntries(entries);
        ASSERT_TRUE(waitUntil([&] { return !painted.painted.isEmpty(); }));
        QCoreApplication::processEvents();
        const QRect row = view.visualRect(view.indexOf("f"));
        // Both rectangles are in viewport coordinates. The bounding rectangle also covers gaps
        // between painted parts, so a stray repaint elsewhere would stretch it past the row.
        EXPECT_TRUE(row.contains(painted.painted.boundingRect()))
            << (grid ? "grid: " : "rows: ") << "painted " << painted.painted.boundingRect().height() << " px high, the row is "
            << row.height();
    }
}

// Builds three lists with the group helpers: a filled group with loose records, an empty group
// with one, and loose records alone. The first is checked for card positions, the first two for
// where Down leads, the last for its length.
TEST(RecordListViewTest, CardsOfNoGroupStartARowOfTheirOwnAlignedWithTheGroupsCards)
{
    RecordListView view;
    view.resize(1000, 700);
    view.setGrid(true);
    QList<RecordEntry> entries;
    RecordEntry header;
    header.key = QStringLiteral("group");
    appendGroup(entries, header, QList<QChar>{'a', 'b'}, QString(), [](QChar key) { return entriesOf(key).first(); });
    appendUngrouped(entries, QList<QChar>{'x', 'y'}, [](QChar key) { return entriesOf(key).first(); });
    view.records().setEntries(entries);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const QRect grouped = view.visualRect(view.indexOf("a"));
    const QRect lastGrouped = view.visualRect(view.indexOf("b"));
    const QRect loose = view.visualRect(view.indexOf("x"));
    EXPECT_GT(loose.top(), lastGrouped.bottom()) << "below the group's cards, not beside them";
    EXPECT_EQ(loose.left(), grouped.left());
    EXPECT_EQ(view.visualRect(view.indexOf("y")).top(), loose.top());

    view.setFocus();
    view.setCurrentIndex(view.indexOf("a"));
    // "b" sits beside "a", so Down leaves the group's cards and has to cross the break to reach
    // "x".
    QTest::keyClick(&view, Qt::Key_Down);
    ASSERT_TRUE(view.currentIndex().isValid());
    EXPECT_EQ(view.records().entry(view.currentIndex().row()).key, "x") << "the break is never the current row";

    // An empty group's note is text, not a place to stop: the keyboard steps over it.
    QList<RecordEntry> withEmpty;
    RecordEntry empty;
    empty.key = QStringLiteral("empty");
    appendGroup(withEmpty, empty, QList<QChar>{}, QStringLiteral("No hosts in this group"),
                [](QChar key) { return entriesOf(key).first(); });
    appendUngrouped(withEmpty, QList<QChar>{'x'}, [](QChar key) { return entriesOf(key).first(); });
    view.records().setEntries(withEmpty);
    view.setCurrentIndex(view.indexOf("empty"));
    // Starts on the group's header; the note lies between it and "x", so landing on "x" shows that
    // it was skipped.
    QTest::keyClick(&view, Qt::Key_Down);
    ASSERT_TRUE(view.currentIndex().isValid());
    EXPECT_EQ(view.records().entry(view.currentIndex().row()).key, "x") << "the note is never the current row";

    QList<RecordEntry> alone;
    appendUngrouped(alone, QList<QChar>{'x', 'y'}, [](QChar key) { return entriesOf(key).first(); });
    // Two records give two entries, so no extra one was put in for a break.
    EXPECT_EQ(alone.size(), 2) << "without groups there is nothing to break from";
}

// Changes a long list while it is scrolled to the middle, renaming one record and removing another
// further down, and compares scroll value, current row and a neighbour's rectangle with those from
// before.
TEST(RecordListViewTest, AChangedRecordKeepsTheScrollPositionAndTheOtherRows)
{
    RecordListView view;
    view.resize(600, 400);
    QList<RecordEntry> entries;
    // 500 rows overflow the 400 px view by far, which leaves room to scroll to the middle.
    for (int i = 0; i < 500; ++i) {
        RecordEntry entry;
        entry.key = QString::number(i);
        entry.title = QStringLiteral("host %1").arg(i);
        entries.append(entry);
    }
    view.records().setEntries(entries);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    // The current row is picked by its place on screen, so its key is read back to find it again
    // afterwards.
    view.setCurrentIndex(view.indexAt(QPoint(10, 100)));
    const QString current = view.records().entry(view.currentIndex().row()).key;
    const int scrolled = view.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    // Qt keeps a persistent index on its row through insertions and removals, but a model reset
    // would invalidate it.
    const QPersistentModelIndex other = view.indexOf("250");
    const QRect otherRect = view.visualRect(other);

    // Row 251 is the direct neighbour of the watched row 250, and the removed row 400 lies after
    // both, so their row numbers stay as they are.
    entries[251].title = QStringLiteral("renamed");
    entries.removeAt(400);
    view.records().setEntries(entries);
    QCoreApplication::processEvents();

    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(other.isValid());
    EXPECT_EQ(other.row(), 250);
    EXPECT_EQ(view.visualRect(other), otherRect);
    EXPECT_EQ(view.currentIndex(), view.indexOf(current)) << "the current row stays";
    EXPECT_EQ(view.records().entry(251).title, "renamed");
}

// Uses a group "g", a record "a" with a menu and a record "b" without one, and counts the view's
// signals after each key or click. The steps build on each other: the current row moves down from
// "g" to "b", and the counts add up.
TEST(RecordListViewTest, KeysOpenRecordsToggleGroupsAndAskForMenus)
{
    RecordListView view;
    view.resize(600, 400);
    QList<RecordEntry> entries = entriesOf("gab");
    entries[0].kind = RecordEntry::Kind::Group;
    entries[2].hasMenu = false;
    view.records().setEntries(entries);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy opened(&view, &RecordListView::recordActivated);
    QSignalSpy toggled(&view, &RecordListView::groupToggled);
    QSignalSpy menus(&view, &RecordListView::menuRequested);

    view.setFocus();
    view.setCurrentIndex(view.indexOf("g"));
    QTest::keyClick(&view, Qt::Key_Space);
    QTest::keyClick(&view, Qt::Key_Return);
    // Space and Return report one toggle each. The test leaves the entries as they are, so "a" is
    // still the next row down.
    EXPECT_EQ(toggled.size(), 2);
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toString(), "a");
    QTest::keyClick(&view, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0][0].toString(), "a");
    // The signal carries a global position, so it is mapped back before it is compared with the
    // viewport.
    EXPECT_TRUE(view.viewport()->rect().contains(view.viewport()->mapFromGlobal(menus[0][1].toPoint())))
        << "below the row, where the focus is";
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Menu);
    EXPECT_EQ(menus.size(), 1) << "a record without a menu asks for none";

    // The drawn buttons answer the pointer at once.
    const QRect more = view.partsOf("a").more;
    // The rectangle from partsOf() is used in viewport coordinates, so the click is sent to the
    // viewport, not to the view.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, more.center());
    ASSERT_EQ(menus.size(), 2);
    // "b" has no menu but can still be opened, here by a double click instead of Return.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.indexOf("b")).center());
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1][0].toString(), "b");
}

} // namespace
