/*
 * Checks that the SFTP browser's widgets speak the user's language, in a pane, the transfer list
 * and the settings dialog. The locale is set through a LocalizationScope before each widget is
 * built, and the header check also switches it while the pane is alive. Labels are found by
 * walking the widget tree, so the tests depend on the texts shown and hardly on the layout. No
 * server is needed, as the transfer queue gets callbacks that lead nowhere.
 */
#include "features/sftp/sftp_pane.h"
#include "features/sftp/sftp_transfer_log.h"

#include "features/sftp/sftp_preferences.h"
#include "features/sftp/sftp_settings_dialog.h"
#include "features/sftp/sftp_transfer_queue.h"
#include "l10n/localization_scope.h"
#include "test_loop.h"

#include <QComboBox>
#include <QLabel>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Also reaches labels inside nested widgets, because findChildren is recursive by default.
QStringList labelTexts(const QWidget &widget)
{
    QStringList texts;
    for (const QLabel *label : widget.findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

} // namespace

// The browser's own words follow the user's language: column headers, the item count
// (with its singular), the transfer list's title.
TEST(SftpPaneLanguage, GermanShowsGermanHeadersCountsAndTitles)
{
    LocalizationScope scope;
    scope.setLocale(QLocale(QLocale::German));
    SftpPane pane(SftpPane::Side::Local);
    pane.resize(600, 400);
    pane.show();
    SftpFileEntry notes;
    notes.name = QStringLiteral("notes.txt");
    notes.size = 12;
    pane.showEntries(QStringLiteral("/srv"), {notes});
    processEvents();
    const QTreeView *table = pane.findChild<QTreeView *>();
    ASSERT_NE(table, nullptr);
    // Asks the model anew on each call, so the same lambda can prove the language switch further
    // down.
    const auto header = [table](int column) { return table->model()->headerData(column, Qt::Horizontal).toString(); };
    EXPECT_EQ(header(0), QStringLiteral("Name"));
    EXPECT_EQ(header(1), QStringLiteral("Größe"));
    EXPECT_EQ(header(2), QStringLiteral("Geändert"));
    // One entry asks for the singular. The list is searched for the whole label text, so "1
    // Elemente" would not pass.
    EXPECT_TRUE(labelTexts(pane).contains(QStringLiteral("1 Element"))) << labelTexts(pane).join(QLatin1Char('|')).toStdString();

    scope.setLocale(QLocale(QLocale::English));
    EXPECT_EQ(header(1), QStringLiteral("Size")) << "the headers follow a language switch";

    scope.setLocale(QLocale(QLocale::German));
    SftpTransferQueue::Dependencies dependencies;
    // There is no channel and reconnecting ends at once, so the job below cannot transfer anything
    // and is there only to be cancelled.
    dependencies.channel = [] { return nullptr; };
    dependencies.reconnect = []() -> QCoro::Task<> { co_return; };
    dependencies.settings = [] { return SftpSettings{}; };
    dependencies.server = QStringLiteral("127.0.0.1:22");
    SftpTransferQueue queue(std::move(dependencies));
    // The log works on the queue by reference, so the queue is declared first and outlives it.
    SftpTransferLog log(queue, {[] { return 3; }, [](int) {}, [] { return false; }, [] {}, [] {}});
    const QStringList texts = labelTexts(log);
    EXPECT_TRUE(texts.contains(QStringLiteral("Übertragungen"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Transfers")));

    // A job's state is the user's word too.
    const int id = queue.enqueue(SftpTransferDirection::ToLocal, QStringLiteral("notes.txt"), false, QStringLiteral("/srv/notes.txt"),
                                 QStringLiteral("/tmp/notes.txt"));
    queue.cancel(id);
    // The status is read only once the job is found, and the wait covers a cancel that finishes
    // later in the event loop.
    ASSERT_TRUE(waitUntil([&] { return queue.job(id) && queue.job(id)->status == SftpTransferStatus::Canceled; }));
    // Gives the log a chance to bring its rows up to date with the new status.
    processEvents();
    QStringList rows;
    // The rows are recognised by a size in their tooltip, as they have no object name to search
    // for.
    for (const QLabel *label : log.findChildren<QLabel *>())
        if (label->toolTip().contains(QStringLiteral(" B")))
            rows.append(label->toolTip());
    // Without this stop, an empty result would let the last check pass although no row was looked
    // at.
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.join(QLatin1Char('|')).contains(QStringLiteral("Abgebrochen"))) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(rows.join(QLatin1Char('|')).contains(QStringLiteral("Canceled")));
}

// The link modes of the settings dialog are the user's words; the chosen mode is the same.
TEST(SftpPaneLanguage, GermanSettingsListTheLinkModesInGerman)
{
    LocalizationScope scope;
    scope.setLocale(QLocale(QLocale::German));
    SftpSettings settings;
    settings.symlinkCopyMode = SftpSymlinkMode::Follow;
    SftpSettingsDialog dialog(settings);
    const auto *links = dialog.findChild<QComboBox *>(QStringLiteral("symlinkMode"));
    ASSERT_NE(links, nullptr);
    QStringList items;
    for (int i = 0; i < links->count(); ++i)
        items.append(links->itemText(i));
    // The order of the items is checked too: Follow is the second one, and it has to be the
    // current one.
    EXPECT_EQ(items, (QStringList{QStringLiteral("Symlinks überspringen"), QStringLiteral("Symlinks folgen"),
                                  QStringLiteral("Linkziel kopieren, wenn unterstützt")}));
    EXPECT_EQ(links->currentText(), QStringLiteral("Symlinks folgen"));
    // The edited settings return the mode itself, so the translated item text must not influence
    // it.
    EXPECT_EQ(dialog.edited().symlinkCopyMode, SftpSymlinkMode::Follow);
}
