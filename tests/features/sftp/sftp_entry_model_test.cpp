/*
 * Drives SftpEntryModel the way a browser pane does: list a folder, filter it, check rows, remove
 * names and list it again. The helpers build a listing with ".." in front and read back the
 * visible rows, so expectations can be written as one line of names. The second argument of
 * setEntries tells whether the listing is of the same folder, and that decides whether checks
 * survive. Signal spies show how a change is announced, which matters to a view that must keep its
 * place.
 */
#include "features/sftp/sftp_entry_model.h"

#include "l10n/localization_scope.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

SftpFileEntry entry(const QString &name, bool isDir = false)
{
    SftpFileEntry made;
    made.name = name;
    made.isDir = isDir;
    return made;
}

// Puts ".." in row 0, so the first given name is in row 1 of an unfiltered model.
QList<SftpFileEntry> folder(const QStringList &names)
{
    QList<SftpFileEntry> entries{entry(QStringLiteral(".."), true)};
    for (const QString &name : names)
        entries.append(entry(name));
    return entries;
}

QString shown(const SftpEntryModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row, 0).data(Qt::UserRole).toString());
    return names.join(QLatin1Char(' '));
}

// Counts visible rows, so a name hidden by the filter gives -1 just like one that is not listed.
int rowOf(const SftpEntryModel &model, const QString &name)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.entryAt(row).name == name)
            return row;
    }
    return -1;
}

// Goes through setData as a click in a view would. A failed ASSERT leaves only this helper, and
// the calling test carries on.
void check(SftpEntryModel &model, const QString &name)
{
    ASSERT_TRUE(model.setData(model.index(rowOf(model, name), 0), Qt::Checked, Qt::CheckStateRole));
}

} // namespace

// The filter shows "..", matches without case on the trimmed text, and a removal or a
// listing of the same folder keeps it applied.
TEST(SftpEntryModel, TheFilterHoldsThroughRemovalsAndListings)
{
    LocalizationScope scope;
    SftpEntryModel model(true);
    model.setEntries(folder({QStringLiteral("Alpha.log"), QStringLiteral("beta.txt"), QStringLiteral("GAMMA.LOG")}), false);
    const struct {
        const char *filter;
        const char *shown;
    } cases[] = {
        {"", ".. Alpha.log beta.txt GAMMA.LOG"},
        {" LOG ", ".. Alpha.log GAMMA.LOG"},
        {"ta.t", ".. beta.txt"},
        {"zzz", ".."},
    };
    for (const auto &c : cases) {
        model.setFilter(QString::fromLatin1(c.filter));
        EXPECT_EQ(shown(model), QString::fromLatin1(c.shown)) << c.filter;
    }
    model.setFilter(QStringLiteral("log"));
    model.removeNames({QStringLiteral("Alpha.log")});
    EXPECT_EQ(shown(model), QStringLiteral(".. GAMMA.LOG"));
    // The new listing arrives while "log" is still the filter: delta.log shows at once, and
    // beta.txt stays hidden but is counted.
    model.setEntries(folder({QStringLiteral("beta.txt"), QStringLiteral("delta.log"), QStringLiteral("GAMMA.LOG")}), true);
    EXPECT_EQ(shown(model), QStringLiteral(".. delta.log GAMMA.LOG"));
    // Counts beta.txt, delta.log and GAMMA.LOG; ".." is not an item.
    EXPECT_EQ(model.itemCount(), 3) << "the count is the folder's, not the filter's";
    model.setFilter(QString());
    EXPECT_EQ(shown(model), QStringLiteral(".. beta.txt delta.log GAMMA.LOG"));
}

// A check changes its own row; ".." takes none; a listing of the same folder keeps the
// checks still listed, another folder starts with none.
TEST(SftpEntryModel, ChecksChangeOneRowAndFollowTheFolder)
{
    LocalizationScope scope;
    SftpEntryModel model(false);
    model.setEntries(folder({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}), false);
    // The spies start after the first listing, so its own signals are not counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    check(model, QStringLiteral("b"));
    ASSERT_EQ(changed.size(), 1);
    // Row 2 because ".." and "a" come before "b". First and last index are the same, so a view
    // updates one row.
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 2);
    EXPECT_EQ(changed.first().at(1).toModelIndex().row(), 2);
    EXPECT_EQ(reset.size() + layout.size(), 0);
    EXPECT_FALSE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    check(model, QStringLiteral("c"));

    // "c" was checked but is no longer listed, so only the check on "b" is left.
    model.setEntries(folder({QStringLiteral("a"), QStringLiteral("b")}), true);
    QStringList checked;
    for (const SftpFileEntry &entry : model.checkedEntries())
        checked.append(entry.name);
    EXPECT_EQ(checked, QStringList{QStringLiteral("b")});
    EXPECT_EQ(model.index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    model.setEntries(folder({QStringLiteral("a"), QStringLiteral("b")}), false);
    EXPECT_FALSE(model.hasChecked());
}

// Removed entries leave in one layout change: a persistent index (the view's current row)
// follows its entry or goes with it, checks of what left go, and names out of listing
// order are found too.
TEST(SftpEntryModel, ARemovalIsOneLayoutChangeThatKeepsThePlace)
{
    LocalizationScope scope;
    SftpEntryModel model(true);
    QStringList names;
    for (int i = 0; i < 10; ++i)
        names.append(QStringLiteral("f%1").arg(i));
    model.setEntries(folder(names), false);
    check(model, QStringLiteral("f2"));
    check(model, QStringLiteral("f7"));
    check(model, QStringLiteral("f8"));
    // Column 2 rather than 0, to show that the column survives the move as well as the row.
    const QPersistentModelIndex current = model.index(rowOf(model, QStringLiteral("f6")), 2);
    const QPersistentModelIndex doomed = model.index(rowOf(model, QStringLiteral("f7")), 0);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    // Created after the three checks above, so it counts only what the removal causes.
    QSignalSpy checks(&model, &SftpEntryModel::checkedChanged);

    // Two neighbours and one entry further down: even with a gap between them there is one layout
    // change. "f6" moves from row 7 to row 5.
    model.removeNames({QStringLiteral("f2"), QStringLiteral("f3"), QStringLiteral("f7")});
    EXPECT_EQ(layout.size(), 1);
    EXPECT_EQ(removed.size(), 0);
    EXPECT_EQ(shown(model), QStringLiteral(".. f0 f1 f4 f5 f6 f8 f9"));
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(model.entryAt(current.row()).name, QStringLiteral("f6"));
    EXPECT_EQ(current.column(), 2);
    EXPECT_FALSE(doomed.isValid());
    // Two checked entries left, "f2" and "f7", but the change is announced once.
    EXPECT_EQ(checks.size(), 1);
    ASSERT_EQ(model.checkedEntries().size(), 1);
    EXPECT_EQ(model.checkedEntries().first().name, QStringLiteral("f8"));
    EXPECT_EQ(model.itemCount(), 7);
    // Ten files less three are 7 items; entries() also holds "..", which makes 8.
    EXPECT_EQ(model.entries().size(), 8);

    // Given in reverse order and with a name that is not there: the listed ones still go.
    model.removeNames({QStringLiteral("f9"), QStringLiteral("f0"), QStringLiteral("gone")});
    EXPECT_EQ(shown(model), QStringLiteral(".. f1 f4 f5 f6 f8"));
    EXPECT_EQ(model.entryAt(current.row()).name, QStringLiteral("f6"));
    model.removeNames({QStringLiteral("gone")});
    EXPECT_EQ(layout.size(), 2) << "a removal of nothing listed changes nothing";
}
