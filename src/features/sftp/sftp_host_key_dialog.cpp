/*
 * Turns an SFTP host key question into a dialog and its answer into an awaitable bool. The
 * constructor fills title, details and buttons from one SftpHostKeyQuestion, whose changed flag
 * selects the wording, the title colour and the default button. askSftpHostKey shows the dialog,
 * suspends until it finishes or is destroyed, and counts every result but Accepted as a refusal.
 */
#include "features/sftp/sftp_host_key_dialog.h"

#include "l10n/localization_scope.h"
#include "core/async.h"
#include "ui/dialog_title.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

SftpHostKeyDialog::SftpHostKeyDialog(const SftpHostKeyQuestion &question, QWidget *parent)
    : QDialog(parent), _content(new QLabel), _reject(makeTextButton()), _trust(new QPushButton)
{
    setObjectName(QStringLiteral("sftpHostKeyDialog"));
    setFixedWidth(480);
    QString titleText = question.changed ? QStringLiteral("SFTP Host Key Changed") : QStringLiteral("Verify SFTP Host Key");
    if (!question.tab.isEmpty())
        titleText += QStringLiteral(" \u2014 ") + question.tab;
    setWindowTitle(titleText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(14);
    QLabel *title = makeDialogTitle();
    title->setText(titleText);
    if (question.changed)
        title->setStyleSheet(QStringLiteral("color: #EF4444;"));
    layout->addWidget(title);

    _content->setObjectName(QStringLiteral("sftpHostKeyContent"));
    _content->setText(content(question));
    // Host, algorithm and fingerprint texts are shown literally, so markup in them is not
    // rendered.
    _content->setTextFormat(Qt::PlainText);
    _content->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _content->setWordWrap(true);
    layout->addWidget(_content);

    const AppLocalizations &t = l10n();
    _reject->setObjectName(QStringLiteral("rejectButton"));
    _reject->setText(plainLabel(t.reject()));
    _trust->setObjectName(QStringLiteral("trustButton"));
    _trust->setText(plainLabel(t.trust()));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *button : {_reject, _trust}) {
        button->setParent(this); // in the dialog before one is made its default
        button->setAutoDefault(true);
        buttons->addWidget(button);
    }
    // Enter trusts a new fingerprint, never a changed one.
    (question.changed ? _reject : _trust)->setDefault(true);
    layout->addLayout(buttons);
    connect(_reject, &QPushButton::clicked, this, &QDialog::reject);
    connect(_trust, &QPushButton::clicked, this, &QDialog::accept);
}

QString SftpHostKeyDialog::content(const SftpHostKeyQuestion &question)
{
    // The "Previous:" line depends on whether question.previous holds a value, while the closing
    // sentence depends on question.changed; the two are tested separately.
    QStringList lines{QStringLiteral("Host: ") + question.trustKey, QStringLiteral("Type: ") + question.algorithm};
    if (question.previous)
        lines.append(QStringLiteral("Previous: ") + *question.previous);
    lines.append(QStringLiteral("Fingerprint: ") + question.fingerprint);
    lines.append(QString());
    lines.append(question.changed ? QStringLiteral("The stored SFTP fingerprint changed. Continue only if you trust this host.")
                                  : QStringLiteral("Trust this SFTP host fingerprint?"));
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<bool> askSftpHostKey(QWidget *parent, SftpHostKeyQuestion question)
{
    // The parent can be destroyed while the coroutine is suspended. The QPointer turns null then,
    // and the last line reads that as a refusal.
    const QPointer<QWidget> owner(parent);
    if (!owner)
        co_return false;
    auto *dialog = new SftpHostKeyDialog(question, owner);
    // The dialog deletes itself once closed, so the raw pointer must not be used after the
    // co_await; only result and owner are read there.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shown without modality: a window-modal question would keep the main window from
    // closing while it is up.
    FirstOutcome<int>::Arm arm = [dialog](QObject *context, FirstOutcome<int>::Settle settle) {
        QObject::connect(dialog, &QDialog::finished, context, [settle](int result) { settle(result); });
        // A dialog deleted together with its parent emits no finished signal. Without this second
        // connection the coroutine would have nothing to wake it in that case.
        QObject::connect(dialog, &QObject::destroyed, context, [settle] { settle(QDialog::Rejected); });
    };
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    const int result = co_await FirstOutcome<int>(arm, -1, QDialog::Rejected);
    co_return result == QDialog::Accepted && owner;
}
