/*
 * Asks the user whether to trust an SFTP server's host key and gives the answer back to the
 * awaiting coroutine. sftpHostKeyText turns the question into plain lines; askSftpHostKey puts
 * them in a modal dialog, opens it and suspends until the dialog finishes. The changed flag picks
 * the window title and the closing sentence, while the previous fingerprint is listed whenever the
 * question holds one.
 */
#include "widgets/panels/sftp_browser/sftp_host_key_dialog.h"

#include "l10n/app_localizations_ext.h"
#include "widgets/common/text_button.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

QString sftpHostKeyText(const SftpHostKeyQuestion &question)
{
    QStringList lines{QStringLiteral("Host: ") + question.trustKey, QStringLiteral("Type: ") + question.algorithm};
    if (question.previous)
        lines.append(QStringLiteral("Previous: ") + *question.previous);
    lines.append(QStringLiteral("Fingerprint: ") + question.fingerprint);
    lines.append(QStringLiteral("SHA-256: ") + question.sha256);
    // The empty entry becomes a blank line after the join and sets the closing sentence apart.
    lines.append(QString());
    lines.append(question.changed ? QStringLiteral("The stored SFTP fingerprint changed. Continue only if you trust this host.")
                                  : QStringLiteral("Trust this SFTP host fingerprint?"));
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<bool> askSftpHostKey(QWidget *parent, SftpHostKeyQuestion question)
{
    // The dialog deletes itself on close, so the guarded pointer turns null instead of dangling.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("sftpHostKeyDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(question.changed ? QStringLiteral("SFTP Host Key Changed") : QStringLiteral("Verify SFTP Host Key"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 20, 22, 18);
    auto *title = new QLabel(dialog->windowTitle());
    title->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
    layout->addWidget(title);
    auto *text = new QLabel(sftpHostKeyText(question));
    // Markup inside a host name or key field is shown as typed, not rendered.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setFont(QFont(QStringLiteral("monospace")));
    layout->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *reject = makeTextButton(l10n().reject());
    auto *trust = new QPushButton(l10n().trust());
    reject->setObjectName(QStringLiteral("reject"));
    trust->setObjectName(QStringLiteral("trust"));
    row->addWidget(reject);
    row->addWidget(trust);
    layout->addLayout(row);
    QObject::connect(reject, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(trust, &QPushButton::clicked, dialog, &QDialog::accept);
    // Unlike exec(), open() returns at once, and the coroutine waits without a nested event loop.
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // Reject and Escape both finish with Rejected, which gives false.
    co_return result == QDialog::Accepted;
}
