/*
 * Builds a modal question with one button for each possible answer and suspends until the dialog
 * is closed. The clicked button stores its policy, together with the state of the checkbox, in a
 * shared slot that outlives the dialog. That slot is the return value, so closing the window
 * without a click gives none. Remembering a choice for later clashes is left to the caller; the
 * checkbox is only reported back.
 */
#include "features/sftp/sftp_conflict_dialog.h"

#include "l10n/localization_scope.h"
#include "ui/text_button.h"
#include "ui/dialog_outcome.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QCoro::Task<std::optional<SftpConflictChoice>> askSftpConflict(QWidget *parent, QString message, QString replaceLabel, bool applyToAll)
{
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("sftpConflictDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setMinimumWidth(420);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(14);
    auto *text = new QLabel(message);
    // The message can contain file names, and as plain text any markup in a name is shown
    // literally.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *all = new QCheckBox(l10n().applyChoiceToAllConflicts());
    all->setObjectName(QStringLiteral("applyToAll"));
    all->setChecked(applyToAll);
    layout->addWidget(all);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    const std::pair<QString, SftpConflictPolicy> choices[] = {{l10n().skip(), SftpConflictPolicy::Skip},
        {l10n().rename(), SftpConflictPolicy::Rename}, {l10n().renameExisting(), SftpConflictPolicy::RenameExisting},
        {replaceLabel, SftpConflictPolicy::Overwrite}};
    auto chosen = std::make_shared<std::optional<SftpConflictChoice>>();
    for (const auto &[label, policy] : choices) {
        QPushButton *button = policy == SftpConflictPolicy::Overwrite ? new QPushButton(label) : makeOutlinedButton(label);
        // Buttons in a QDialog are auto-default, so the one with the focus would take over Enter.
        // Switching this off keeps Enter on the replace button.
        button->setAutoDefault(false);
        // Enter takes the highlighted answer, as in the app's other questions.
        button->setDefault(policy == SftpConflictPolicy::Overwrite);
        button->setObjectName(QStringLiteral("conflict-%1").arg(int(policy)));
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, all, chosen, policy = policy] {
            *chosen = SftpConflictChoice{policy, all->isChecked()};
            // Comes after the slot is filled, because accepting ends the wait and the coroutine
            // then returns what the slot holds.
            dialog->accept();
        });
        row->addWidget(button);
    }
    layout->addLayout(row);
    co_await dialogOutcome(dialog);
    co_return *chosen;
}
