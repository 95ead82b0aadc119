#include "widgets/dialogs/host_key_warning_dialog.h"

#include "l10n/app_localizations_ext.h"
#include "widgets/common/line_icons.h"
#include "widgets/common/text_button.h"
#include "core/async.h"
#include "widgets/dialogs/dialog_title.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *plainLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QCoro::Task<bool> askAboutKey(QPointer<QWidget> parent, HostKeyPrompt prompt)
{
    if (!parent)
        co_return false;
    auto *dialog = new HostKeyWarningDialog(prompt, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    FirstOutcome<bool>::Arm arm = [dialog](QObject *context, FirstOutcome<bool>::Settle settle) {
        QObject::connect(dialog, &QDialog::finished, context,
                         [settle](int result) { settle(result == QDialog::Accepted); });
        QObject::connect(dialog, &QObject::destroyed, context, [settle] { settle(false); });
    };
    dialog->open();
    const bool accepted = co_await FirstOutcome<bool>(arm, -1, false);
    co_return accepted && parent;
}

} // namespace

HostKeyWarningDialog::HostKeyWarningDialog(const HostKeyPrompt &prompt, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("hostKeyWarningDialog"));
    setModal(true);
    setWindowTitle(l10n().appName());
    setFixedWidth(460);
    const QString where = prompt.host + QLatin1Char(':') + QString::number(prompt.port);
    const QColor accent(prompt.changed ? QStringLiteral("#EF4444") : QStringLiteral("#F59E0B"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(14);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(lineIcon(prompt.changed ? LineIcon::Warning : LineIcon::ShieldCheck, accent, 24).pixmap(24, 24));
    head->addWidget(icon);
    QLabel *title = makeDialogTitle();
    title->setText(prompt.changed ? QStringLiteral("Host Key Changed!") : QStringLiteral("Unknown Host"));
    if (prompt.changed)
        title->setStyleSheet(QStringLiteral("color: #EF4444;"));
    head->addWidget(title, 1);
    layout->addLayout(head);

    layout->addWidget(plainLabel(
        prompt.changed ? QStringLiteral("WARNING: The host key for ") + where
                + QStringLiteral(" has changed! This could mean someone is intercepting your connection "
                                 "(man-in-the-middle attack), or the server was reinstalled.")
                       : QStringLiteral("The authenticity of host '") + where + QStringLiteral("' can't be established.")));

    auto *keyBox = new QLabel;
    keyBox->setObjectName(QStringLiteral("hostKeyDetails"));
    keyBox->setTextFormat(Qt::PlainText);
    keyBox->setWordWrap(true);
    keyBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    keyBox->setFont(mono);
    keyBox->setStyleSheet(QStringLiteral("QLabel { background: palette(alternate-base); border-radius: 6px; padding: 10px; }"));
    // The SHA-256 form is what `ssh-keygen -l` prints, so the user can compare it.
    keyBox->setText(QStringLiteral("Algorithm: ") + prompt.key.algorithm + QStringLiteral("\nFingerprint:\n")
                    + shownFingerprint(prompt.key.md5Fingerprint) + QLatin1Char('\n') + prompt.key.sha256Fingerprint);
    layout->addWidget(keyBox);
    layout->addWidget(plainLabel(QStringLiteral("Are you sure you want to continue connecting?")));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = makeOutlinedButton(l10n().cancel());
    cancel->setObjectName(QStringLiteral("hostKeyCancel"));
    cancel->setAutoDefault(false);
    cancel->setDefault(true);
    auto *connectButton =
        new QPushButton(prompt.changed ? QStringLiteral("Connect Anyway") : QStringLiteral("Trust & Connect"));
    connectButton->setObjectName(QStringLiteral("hostKeyConnect"));
    connectButton->setAutoDefault(false);
    if (prompt.changed)
        connectButton->setStyleSheet(QStringLiteral("QPushButton { background: #EF4444; color: #FFFFFF; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(connectButton);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(connectButton, &QPushButton::clicked, this, &QDialog::accept);
}

QString HostKeyWarningDialog::shownFingerprint(const QString &fingerprint)
{
    return fingerprint.size() > 60 ? fingerprint.left(60) + QStringLiteral("...") : fingerprint;
}

HostKeyPrompter hostKeyWarningPrompter(QWidget *parent)
{
    return [owner = QPointer<QWidget>(parent)](HostKeyPrompt prompt) { return askAboutKey(owner, prompt); };
}
