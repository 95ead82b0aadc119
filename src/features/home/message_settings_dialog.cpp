/*
 * Builds a modal dialog with two drop-downs, one for the toast position and one for the sound,
 * filled from fixed lists of value and label pairs. The stored values are read once to preselect
 * the entries, and from then on the drop-downs alone hold the user's choice. Saving sends both
 * values to the settings notifier in one call and closes the dialog, while Cancel drops them.
 */
#include "features/home/message_settings_dialog.h"

#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "core/error_sink.h"
#include "ui/text_button.h"
#include "ui/dialog_title.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Both keys serve for reading the current values and for saving them, so the two sides cannot
// drift apart.
const QString kPositionKey = QStringLiteral("message_toast_position");
const QString kSoundKey = QStringLiteral("message_sound");

// The values are settings; their labels stay English like the values' own names.
const QList<std::pair<QString, QString>> kPositions{
    {QStringLiteral("off"), QStringLiteral("Off")},
    {QStringLiteral("top-left"), QStringLiteral("Top left")},
    {QStringLiteral("top-right"), QStringLiteral("Top right")},
    {QStringLiteral("bottom-left"), QStringLiteral("Bottom left")},
    {QStringLiteral("bottom-right"), QStringLiteral("Bottom right")},
};
// "off" has to stay first here and in the positions, since choices() falls back to the first
// entry.
const QList<std::pair<QString, QString>> kSounds{
    {QStringLiteral("off"), QStringLiteral("Off")},   {QStringLiteral("chime"), QStringLiteral("Chime")},
    {QStringLiteral("ping"), QStringLiteral("Ping")}, {QStringLiteral("bell"), QStringLiteral("Bell")},
    {QStringLiteral("pulse"), QStringLiteral("Pulse")},
};

// Each entry shows the label and carries the setting's value as item data, which is what the save
// handler reads back.
QComboBox *choices(const QList<std::pair<QString, QString>> &values, const QString &current, const QString &name)
{
    auto *box = new QComboBox;
    box->setObjectName(name);
    for (const auto &[value, label] : values)
        box->addItem(label, value);
    // findData gives -1 for a value not in the list, and max turns that into 0. A stored sound of
    // "gong" would thus show as Off, and saving would then write "off".
    box->setCurrentIndex(std::max(0, box->findData(current)));
    box->setMinimumHeight(34);
    return box;
}

QLabel *fieldLabel()
{
    auto *label = new QLabel;
    label->setProperty("fieldLabel", true);
    return label;
}

} // namespace

void showMessageSettingsDialog(QWidget *parent, SettingsNotifier &settings)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("messageSettingsDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setFixedWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(8);
    QLabel *title = makeDialogTitle();
    layout->addWidget(title);
    auto *description = new QLabel;
    description->setWordWrap(true);
    description->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(description);
    layout->addSpacing(6);
    QLabel *positionLabel = fieldLabel();
    layout->addWidget(positionLabel);
    const SettingsMap &current = settings.state();
    // The defaults apply only when a key is absent: "top-right" here and "chime" for the sound. A
    // stored but unknown value goes to the first entry instead.
    QComboBox *position = choices(kPositions, current.value(kPositionKey, QStringLiteral("top-right")),
                                  QStringLiteral("toastPosition"));
    layout->addWidget(position);
    QLabel *soundLabel = fieldLabel();
    layout->addWidget(soundLabel);
    QComboBox *sound = choices(kSounds, current.value(kSoundKey, QStringLiteral("chime")), QStringLiteral("sound"));
    layout->addWidget(sound);
    layout->addSpacing(10);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = makeOutlinedButton();
    // Buttons in a QDialog are auto-default, and Cancel comes before Save; without this, Enter in
    // a drop-down could press Cancel.
    cancel->setAutoDefault(false);
    auto *save = new QPushButton;
    save->setObjectName(QStringLiteral("saveChanges"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, &settings, position, sound] {
        try {
            settings.updateMessageNotificationsLocal(
                {{kPositionKey, position->currentData().toString()}, {kSoundKey, sound->currentData().toString()}});
        } catch (const std::exception &failure) {
            // A failure is reported and goes no further, so the dialog closes even when nothing
            // was saved.
            reportFailure(failure, QStringLiteral("settings"),
                                          QStringLiteral("header.updateMessageNotifications"));
        }
        dialog->accept();
    });
    // The pointers are copied into the callback, since the function's locals are gone when the
    // language changes later. The drop-down entries are not reset here, which keeps the selection
    // untouched.
    followLocale(dialog, [=] {
        const AppLocalizations &t = l10n();
        dialog->setWindowTitle(t.messages());
        title->setText(t.messages());
        description->setText(t.messageNotificationDescription());
        positionLabel->setText(t.toastPosition());
        soundLabel->setText(t.sound());
        cancel->setText(t.cancel());
        save->setText(t.saveChanges());
    });
    dialog->open();
}
