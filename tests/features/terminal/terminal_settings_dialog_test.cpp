/*
 * Drives the terminal settings dialog through its child widgets and checks what reaches the
 * settings notifier behind it. Widgets are looked up by object name, and the combo boxes and the
 * size field carry the name of the setting they edit. A test seeds the notifier first, then builds
 * the dialog, clicks save or reset, and reads the result from settings.state() or the layout
 * notifier.
 */
#include "features/terminal/terminal_settings_dialog.h"

#include "l10n/localization_scope.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "settings/settings_notifier.h"
#include "cloud/api_service.h"
#include "cloud/sentry_reporter.h"
#include "storage/storage_service.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Members are built in the order they are declared, and storage and settings take earlier members
// as arguments, so those have to stay above them.
struct TerminalSettingsDialogTest : ::testing::Test {
    MemoryPreferenceStore preferences;
    MemorySecureStore secure;
    StorageService storage{preferences, secure};
    ApiService api{QStringLiteral("http://127.0.0.1:9/api")};
    HostTerminalLayoutNotifier layout{QStringLiteral("tabs")};
    SentryReporter reporter;
    SettingsNotifier settings{api, storage, layout, reporter};

    QString shown(TerminalSettingsDialog &dialog, const QString &key)
    {
        return dialog.findChild<QComboBox *>(key)->currentText();
    }
};

TEST_F(TerminalSettingsDialogTest, OpensOnValidValuesAndWritesBackWhatItCannotList)
{
    // Two of these values have no entry in their lists and are treated differently. Courier New
    // shows as monospace yet survives saving, while a scrollback of 3000 shows as 5,000 and is
    // saved as 5000.
    settings.updateTerminalLocal(
        {{"fontFamily", "Courier New"}, {"fontSize", "16"}, {"terminalDefaultLayout", "grid"}, {"scrollback", "3000"}});
    TerminalSettingsDialog dialog(settings);
    EXPECT_EQ(shown(dialog, "fontFamily"), "monospace") << "a family outside the list shows as monospace";
    EXPECT_EQ(shown(dialog, "cursorStyle"), "Block");
    EXPECT_EQ(shown(dialog, "scrollback"), "5,000");
    EXPECT_EQ(shown(dialog, "terminalDefaultLayout"), "Grid");
    EXPECT_EQ(dialog.findChild<QLineEdit *>("fontSize")->text(), "16");

    // The text is trimmed and read as a number, so " 012 " is stored as "12".
    dialog.findChild<QLineEdit *>("fontSize")->setText(" 012 ");
    dialog.findChild<QPushButton *>("terminalSettingsSave")->click();
    EXPECT_EQ(settings.state().value("fontFamily"), "Courier New") << "saved back unchanged unless picked";
    EXPECT_EQ(settings.state().value("fontSize"), "12");
    EXPECT_EQ(settings.state().value("cursorStyle"), "block");
    EXPECT_EQ(settings.state().value("scrollback"), "5000");
    EXPECT_EQ(layout.state(), "grid") << "the saved layout reaches the host terminals at once";
}

TEST_F(TerminalSettingsDialogTest, GermanLabelsAndChoices)
{
    // The locale has to be set before the dialog is built, because its texts are read straight
    // after construction.
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    TerminalSettingsDialog dialog(settings);
    EXPECT_EQ(dialog.windowTitle(), "Terminal-Einstellungen");
    QStringList labels;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        labels.append(label->text());
    for (const char *label : {"Schriftart", "Schriftgröße", "Cursorform", "Cursor blinkt", "Standardansicht",
                              "Max. Rasterspalten", "Verlaufszeilen"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(label))) << label;
    const QList<std::pair<QString, QStringList>> choices{
        {"cursorStyle", {"Block", "Unterstrich", "Strich"}},
        {"cursorBlink", {"An", "Aus"}},
        {"terminalDefaultLayout", {"Tabs", "Raster"}},
    };
    // Compares whole lists, so an added, missing or reordered choice fails here, while the label
    // check above tolerates extra labels.
    for (const auto &[key, items] : choices) {
        const auto *box = dialog.findChild<QComboBox *>(key);
        QStringList shownItems;
        for (int i = 0; i < box->count(); ++i)
            shownItems.append(box->itemText(i));
        EXPECT_EQ(shownItems, items) << key.toStdString();
    }
    EXPECT_EQ(dialog.findChild<QPushButton *>("terminalSettingsReset")->text(), "Zurücksetzen");
}

TEST_F(TerminalSettingsDialogTest, RefusesSizesOutsideTheRangeAndResetRestoresTheDefaults)
{
    // 7 and 33 lie just outside the range of 8 to 32; the others are a fraction, an empty field
    // and a word. They all give the same message and store nothing.
    for (const char *typed : {"7", "33", "12.5", "", "big"}) {
        TerminalSettingsDialog dialog(settings);
        dialog.findChild<QLineEdit *>("fontSize")->setText(QString::fromUtf8(typed));
        dialog.findChild<QPushButton *>("terminalSettingsSave")->click();
        EXPECT_EQ(dialog.findChild<QLabel *>("terminalSettingsError")->text(), "Font size must be between 8 and 32.")
            << typed;
        EXPECT_FALSE(settings.state().contains("fontSize")) << typed;
    }
    settings.updateTerminalLocal({{"fontSize", "20"}, {"cursorStyle", "bar"}});
    TerminalSettingsDialog dialog(settings);
    dialog.findChild<QPushButton *>("terminalSettingsReset")->click();
    // Reset removes the keys instead of writing default values into them.
    EXPECT_FALSE(settings.state().contains("fontSize"));
    EXPECT_FALSE(settings.state().contains("cursorStyle"));
    // A QDialog's result is Rejected until it is accepted, so this shows that reset also closes
    // the dialog, without a click on save.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace
