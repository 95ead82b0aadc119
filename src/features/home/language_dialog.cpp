/*
 * Builds a modal dialog with one button row per application language and marks the one stored in
 * the settings. A click on a row hands that language's name to the settings notifier and closes
 * the dialog; Cancel closes it and leaves the settings alone. The function returns while the
 * dialog is still open, so the dialog owns its widgets and deletes itself on closing.
 */
#include "features/home/language_dialog.h"

#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "core/error_sink.h"
#include "ui/line_icons.h"
#include "ui/text_button.h"
#include "ui/dialog_title.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

void showLanguageDialog(QWidget *parent, SettingsNotifier &settings)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("languageDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setFixedWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(4);
    QLabel *title = makeDialogTitle();
    layout->addWidget(title);
    layout->addSpacing(8);

    // Compared with each language's name, not its label; with nothing stored, the row named
    // "english" gets the bold text and the tick.
    const QString current = settings.state().value(QStringLiteral("application_language"), QStringLiteral("english"));
    const QColor accent(QStringLiteral("#6366F1"));
    for (const AppLanguage &language : applicationLanguages()) {
        const bool selected = language.name == current;
        auto *row = new QPushButton;
        row->setObjectName(QStringLiteral("language-") + language.name);
        row->setProperty("buttonStyle", QStringLiteral("text"));
        row->setCursor(Qt::PointingHandCursor);
        row->setMinimumHeight(36);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(10, 0, 10, 0);
        auto *label = new QLabel(language.label);
        QFont font = label->font();
        font.setPixelSize(14);
        font.setWeight(selected ? QFont::Bold : QFont::Medium);
        label->setFont(font);
        if (selected)
            label->setStyleSheet(QStringLiteral("color: %1;").arg(accent.name()));
        rowLayout->addWidget(label);
        rowLayout->addStretch(1);
        if (selected) {
            auto *check = new QLabel;
            check->setPixmap(lineIcon(LineIcon::Check, accent, 16).pixmap(16, 16));
            rowLayout->addWidget(check);
        }
        // The name is copied because the loop variable is gone by the time of a click. The
        // settings are held by reference and have to outlive the dialog.
        QObject::connect(row, &QPushButton::clicked, dialog, [dialog, &settings, name = language.name] {
            try {
                settings.updateLanguageLocal(name);
            } catch (const std::exception &failure) {
                // The exception is caught here because Qt does not support exceptions leaving a
                // slot. The dialog closes whether or not the update worked.
                reportFailure(failure, QStringLiteral("settings"),
                                              QStringLiteral("header.updateLanguage"));
            }
            dialog->accept();
        });
        layout->addWidget(row);
    }
    layout->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = makeTextButton();
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The window title, heading and Cancel get their text only in this callback; the rows keep the
    // labels they were built with.
    followLocale(dialog, [dialog, title, cancel] {
        dialog->setWindowTitle(l10n().language());
        title->setText(l10n().language());
        cancel->setText(l10n().cancel());
    });
    dialog->open();
}
