// The arithmetic of the workspace's layout: the editor/results split, the side panel
// handle, the query tab bar, which tab stays selected when one closes, and how a failure's
// message is set.
#include "features/database_workspace/layout/editor_results_split.h"
#include "features/database_workspace/layout/query_tab_bar.h"
#include "features/database_workspace/layout/resize_handle.h"
#include "features/database_workspace/query/database_query_execution.h"
#include "features/database_workspace/results/workspace_placeholder.h"
#include "features/database_workspace/screen/database_ai_side.h"
#include "features/database_workspace/screen/database_schema_tree.h"
#include "features/database_workspace/screen/database_screen_tools.h"
#include "features/database_workspace/screen/database_workspace_screen.h"
#include "pointer_drag.h"
#include "test_loop.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QStyleOptionTab>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(EditorResultsSplit, ResultsHeightStaysWithinItsLimits)
{
    const struct {
        double available, wanted, expected;
    } cases[] = {
        {600, 240, 240},  // the default share of 600
        {600, 1000, 453}, // 600 - 7 - 140
        {600, 10, 120},
        {250, 100, 120}, // too small for both: the results keep 120
        {250, 400, 120},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EditorResultsSplit::clampResultsHeight(c.available, c.wanted), c.expected)
            << c.available << " " << c.wanted;
}

TEST(EditorResultsSplit, DragsResetsAndAShrunkWindowKeepTheClampedHeight)
{
    auto *editor = new QWidget;
    auto *results = new QWidget;
    EditorResultsSplit split(editor, results);
    split.resize(400, 600);
    split.show();
    processEvents();
    EXPECT_EQ(results->height(), 240);
    EXPECT_EQ(editor->height(), 600 - 240 - 7);

    // Up enlarges the results up to their largest height; down shrinks them to 120.
    ResizeHandle *divider = split.divider();
    const QPoint middle(divider->width() / 2, 3);
    QTest::mousePress(divider, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(editor->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseMove(divider, middle - QPoint(0, 1000));
    EXPECT_EQ(results->height(), 453);
    QTest::mouseMove(divider, middle + QPoint(0, 2000));
    EXPECT_EQ(results->height(), 120);
    QTest::mouseRelease(divider, Qt::LeftButton, {}, middle);
    EXPECT_FALSE(editor->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseDClick(divider, Qt::LeftButton, {}, middle);
    EXPECT_EQ(results->height(), 240);

    // A smaller window shrinks the kept height for good.
    split.resize(400, 300);
    processEvents();
    EXPECT_EQ(results->height(), 153);
    split.resize(400, 600);
    processEvents();
    EXPECT_EQ(results->height(), 153);
}

// Each of the workspace's dividers dragged past a bound and back is under the pointer again,
// not short of it by the distance past the bound.
// A screen of a profile never connected: it is laid out all the same.
std::unique_ptr<DatabaseWorkspaceScreen> shownScreen(int width)
{
    DatabaseProfile profile;
    profile.id = QStringLiteral("pg");
    profile.name = QStringLiteral("pg");
    profile.engine = DatabaseEngine::postgresql;
    auto screen = std::make_unique<DatabaseWorkspaceScreen>(
        DatabaseWorkspaceOpenRequest{profile, std::nullopt, QStringLiteral("device"), QString()}, nullptr,
        [](const QString &) {});
    screen->resize(width, 800);
    screen->show();
    processEvents();
    return screen;
}

TEST(WorkspaceDividers, StayUnderThePointerPastTheirBounds)
{
    const std::unique_ptr<DatabaseWorkspaceScreen> shown = shownScreen(1500);
    DatabaseWorkspaceScreen &screen = *shown;
    const auto *schema = screen.findChild<DatabaseSchemaTree *>();
    DatabaseAiSide *ai = screen.tools().ai();
    const auto *split = screen.findChild<EditorResultsSplit *>();
    ASSERT_TRUE(schema && ai->isVisible() && split);
    const int tallest = split->height() - ResizeHandle::kThickness - EditorResultsSplit::kMinEditor;
    const auto schemaWidth = [&] { return schema->width(); };
    const auto aiWidth = [&] { return ai->width(); };
    const auto resultsHeight = [&] { return int(split->resultsHeight()); };
    const struct {
        const char *name;
        ResizeHandle *grip;
        std::function<int()> shown;
        int grows; // +1 when the size grows with the pointer's travel right or down
        double past;
        int bound;
        double back;
    } cases[] = {
        {"schema panel past its widest", screen.schemaHandle(), schemaWidth, 1, 1000, 520, 100},
        {"schema panel past its narrowest", screen.schemaHandle(), schemaWidth, 1, -1000, 190, -50},
        {"assistant past its widest", ai->handle(), aiWidth, -1, -1000, 600, -60},
        {"assistant past its narrowest", ai->handle(), aiWidth, -1, 1000, 260, 30},
        {"results past their tallest", split->divider(), resultsHeight, -1, -2000, tallest, -40},
        {"results past their lowest", split->divider(), resultsHeight, -1, 2000, EditorResultsSplit::kMinResults, 20},
    };
    for (const auto &c : cases) {
        const QPointF along = c.grip == split->divider() ? QPointF(0, 1) : QPointF(1, 0);
        const int before = c.shown();
        {
            PointerDrag drag(c.grip, QPoint(3, 3));
            drag.by(along.x() * c.past, along.y() * c.past);
            processEvents();
            EXPECT_EQ(c.shown(), c.bound) << c.name;
            drag.by(along.x() * c.back, along.y() * c.back);
            processEvents();
            EXPECT_EQ(c.shown(), before + c.grows * int(c.back)) << c.name << ": back under the pointer";
        }
        emit c.grip->reset(); // the next case starts from the default sizes
        processEvents();
    }
}

// A side panel widens only as far as the window has room: further, the window itself
// widened and left the handle behind the pointer.
TEST(WorkspaceDividers, ASidePanelWidensOnlyAsFarAsTheWindowHasRoom)
{
    const std::unique_ptr<DatabaseWorkspaceScreen> screen = shownScreen(1300);
    const auto *schema = screen->findChild<DatabaseSchemaTree *>();
    DatabaseAiSide *ai = screen->tools().ai();
    const struct {
        const char *name;
        ResizeHandle *handle;
        const QWidget *side;
        int wider; // the pointer's direction that widens the panel
        int widest;
    } cases[] = {
        {"schema panel", screen->schemaHandle(), schema, 1, DatabaseSchemaTree::kMaxWidth},
        {"assistant", ai->handle(), ai, -1, DatabaseAiSide::kMaxWidth},
    };
    for (const auto &c : cases) {
        const int before = c.side->width();
        const double start = c.handle->mapToGlobal(QPoint(3, 3)).x();
        {
            PointerDrag drag(c.handle, QPoint(3, 3));
            drag.by(c.wider * 1000, 0);
            processEvents();
            EXPECT_EQ(screen->width(), 1300) << c.name << ": the window keeps its width";
            EXPECT_LT(c.side->width(), c.widest) << c.name << ": the room ends before the panel's widest";
            EXPECT_GT(c.side->width(), before) << c.name;
            drag.by(c.wider * 20, 0);
            processEvents();
            EXPECT_EQ(c.side->width(), before + 20) << c.name << ": back under the pointer";
            EXPECT_EQ(c.handle->mapToGlobal(QPoint(3, 3)).x(), start + c.wider * 20) << c.name;
        }
        emit c.handle->reset();
        processEvents();
    }
}

TEST(ResizeHandle, ReportsDistancesAlongItsAxisAndResetsOnADoubleClick)
{
    ResizeHandle handle(Qt::Vertical);
    handle.resize(7, 300);
    handle.show();
    handle.measureWith([] { return 285; });
    QSignalSpy dragged(&handle, &DragGrip::moved);
    QSignalSpy reset(&handle, &ResizeHandle::reset);
    QTest::mousePress(&handle, Qt::LeftButton, {}, QPoint(3, 100));
    EXPECT_TRUE(handle.dragging());
    QTest::mouseMove(&handle, QPoint(33, 140));
    QTest::mouseMove(&handle, QPoint(13, 10));
    QTest::mouseRelease(&handle, Qt::LeftButton, {}, QPoint(13, 10));
    EXPECT_FALSE(handle.dragging());
    ASSERT_EQ(dragged.size(), 2);
    EXPECT_EQ(dragged.at(0).at(1).toDouble(), 30);
    EXPECT_EQ(dragged.at(1).at(1).toDouble(), 10) << "the travel since the press";
    EXPECT_EQ(dragged.at(1).at(0).toDouble(), 285) << "what it resizes, as it was at the press";
    QTest::mouseDClick(&handle, Qt::LeftButton, {}, QPoint(3, 100));
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(dragged.size(), 2);
}

TEST(QueryTabBar, ShortOfSpaceTabsStayReadableAndScroll)
{
    QueryTabBar bar;
    bar.setTabsClosable(true);
    const QStringList titles{"Query 1", "customers", "Query 3", "Changes \"public\".\"customer_addresses\"", "Query 5"};
    for (const QString &title : titles)
        bar.addTab(title);
    bar.resize(240, 36);
    bar.show();
    QCoreApplication::processEvents();
    const int closeWidth = bar.tabButton(0, QTabBar::RightSide)->width();
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(bar.tabRect(i).width(), bar.fontMetrics().horizontalAdvance(titles[i]) + closeWidth)
            << "a short title shows whole: " << titles[i].toStdString();
    EXPECT_GE(bar.tabRect(3).width(), QueryTabBar::kMinimumWidth);
    EXPECT_LT(bar.tabRect(3).width(), bar.fontMetrics().horizontalAdvance(titles[3])) << "a long title is elided";
    EXPECT_GT(bar.tabRect(4).right(), bar.width()) << "what does not fit is scrolled to";
}

// Scrolled to any tab, the bar shows whole tabs beside its buttons: none is cut at the left
// edge (a cut title read "ery 1 •") or under the buttons.
TEST(QueryTabBar, ScrolledItShowsWholeTabsOnly)
{
    for (const int width : {230, 300, 420}) {
        QueryTabBar bar;
        bar.setTabsClosable(true);
        for (int i = 1; i <= 8; ++i)
            bar.addTab(QStringLiteral("Query %1 •").arg(i));
        bar.resize(width, 36);
        bar.show();
        QCoreApplication::processEvents();
        const int room = bar.scrollRoom();
        ASSERT_GT(room, QueryTabBar::kMinimumWidth) << width;
        for (const int current : {7, 3, 0, 5, 1}) {
            bar.setCurrentIndex(current);
            QCoreApplication::processEvents();
            int whole = 0;
            for (int i = 0; i < bar.count(); ++i) {
                const QRect tab = bar.tabRect(i);
                const int shown = std::min(tab.right(), room - 1) - std::max(tab.left(), 0) + 1;
                const bool seen = shown > 0;
                // A sliver of a few pixels may show at an edge, never a part of a title.
                const bool cut = shown > 8 && shown < tab.width() - 8;
                EXPECT_FALSE(cut) << "width " << width << ", current " << current << ", tab " << i << " at "
                                  << tab.left() << ".." << tab.right() << " of " << room;
                whole += seen && !cut ? 1 : 0;
            }
            EXPECT_GE(whole, 1);
            EXPECT_GE(bar.tabRect(current).left(), -8) << "the current tab is in sight";
            EXPECT_LE(bar.tabRect(current).right(), room + 8);
        }
    }
}

// The text a tab is painted with, elided as the bar elides it.
class PaintedTabBar : public QueryTabBar {
public:
    QString shownText(int index) const
    {
        QStyleOptionTab option;
        initStyleOption(&option, index);
        return option.text;
    }

    // Result tabs as the results pane adds them: an icon, a close button, a numbered title.
    void addResultTabs(const QString &word, int count)
    {
        setTabsClosable(true);
        QPixmap grid(14, 14);
        grid.fill(Qt::darkGray);
        for (int i = 1; i <= count; ++i)
            addTab(QIcon(grid), QStringLiteral("%1 %2").arg(word).arg(i));
    }
};

// Beside a stretch the bar is as wide as its titles, however narrow it was when they came:
// a hint of the squeezed tabs kept a bar of result tabs squeezed to "Res…" with room to spare.
TEST(QueryTabBar, BesideAStretchTabsAddedWhileHiddenShowWholeTitles)
{
    QWidget header;
    auto *row = new QHBoxLayout(&header);
    auto *bar = new PaintedTabBar;
    row->addWidget(bar);
    row->addStretch(1);
    row->addWidget(new QLabel("Limit 1000"));
    header.resize(900, 36);
    header.show();
    bar->hide();
    QCoreApplication::processEvents();
    bar->addResultTabs("Result", 5);
    bar->show();
    QCoreApplication::processEvents();
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_EQ(bar->shownText(i).toStdString(), bar->tabText(i).toStdString()) << "bar " << bar->width() << " wide of " << header.width();
    EXPECT_LE(bar->tabRect(bar->count() - 1).right(), bar->width());
}

// However narrow the bar, every tab shows at least its first word; the rest scrolls.
TEST(QueryTabBar, NarrowTabsStillShowTheirFirstWord)
{
    for (const QString &word : {QStringLiteral("Result"), QStringLiteral("Ergebnis")}) {
        for (const int width : {200, 240, 300, 420}) {
            PaintedTabBar bar;
            bar.addResultTabs(word, 8);
            bar.resize(width, 36);
            bar.show();
            QCoreApplication::processEvents();
            for (const int current : {0, 4, 7}) {
                bar.setCurrentIndex(current);
                QCoreApplication::processEvents();
                for (int i = 0; i < bar.count(); ++i)
                    EXPECT_TRUE(bar.shownText(i).startsWith(word))
                        << "width " << width << ", tab " << i << " reads " << bar.shownText(i).toStdString();
            }
        }
    }
}

// Nothing is drawn where there is no tab: the style's base line showed as strokes under the
// bar's empty end and under the tabs that were not current.
TEST(QueryTabBar, TheBarsEmptyEndStaysBlank)
{
    PaintedTabBar bar;
    bar.setDocumentMode(true);
    bar.addResultTabs("Result", 2);
    bar.resize(500, 36);
    bar.show();
    QCoreApplication::processEvents();
    const QImage painted = bar.grab().toImage();
    const QColor background = bar.palette().color(bar.backgroundRole());
    const int emptyFrom = bar.tabRect(bar.count() - 1).right() + 2;
    ASSERT_LT(emptyFrom, painted.width() - 50);
    int drawn = 0;
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = emptyFrom; x < painted.width(); ++x)
            drawn += painted.pixelColor(x, y) != background ? 1 : 0;
    }
    EXPECT_EQ(drawn, 0) << "pixels drawn right of the last tab";
}

TEST(ActiveAfterRemoval, TheSameTabStaysSelectedWhereItCan)
{
    const struct {
        int active, removed, remaining, expected;
    } cases[] = {
        {2, 2, 2, 1},  // the selected last of three: the new last
        {2, 0, 2, 1},  // one before it: the same tab, one place left
        {0, 1, 2, 0},  // one after it: unchanged
        {1, 1, 2, 1},  // the selected middle one: its right neighbour
        {0, 0, 0, -1}, // the only one
        {-1, 0, 1, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(activeAfterRemoval(c.active, c.removed, c.remaining), c.expected)
            << c.active << " " << c.removed << " " << c.remaining;
}

// An engine's caret points at its column only in fixed-pitch text aligned at the left; other
// messages stay centred, and an empty state after an error is centred again.
TEST(WorkspacePlaceholder, ACaretUnderTheStatementKeepsItsColumn)
{
    WorkspacePlaceholder placeholder;
    const QLabel *label = placeholder.messageLabel();
    placeholder.showError(QStringLiteral("ERROR:  column \"nam\" does not exist\nLINE 1: SELECT nam FROM kunden\n"
                                         "               ^"));
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_TRUE(QFontInfo(label->font()).fixedPitch());

    placeholder.showError(QStringLiteral("Connection refused ^ here"));
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_FALSE(QFontInfo(label->font()).fixedPitch());

    placeholder.showError(QStringLiteral("ERROR: x\nLINE 1: SELT 1\n        ^"));
    placeholder.show(LineIcon::Database, QStringLiteral("Query results appear here"));
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

} // namespace
