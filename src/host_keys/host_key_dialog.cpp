/*
 * Puts the question about a new or changed host key to the user and turns the answer into an
 * awaited bool. hostKeyDialogPrompter makes the callback for the key check; a call runs through
 * askWhileOwned to askHostKeyTrust, which opens a HostKeyDialog and waits for its result. The
 * prompt's changed flag picks the icon, title, warning, button text and default button. Through
 * the prompter, a yes counts only while the parent widget still exists.
 */
#include "host_keys/host_key_dialog.h"

#include "config/theme.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_outcome.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_title.h"
#include "ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kAmber(QStringLiteral("#F59E0B"));

// A warning triangle (changed) or a shield (unknown), drawn in the verdict's colour.
QPixmap verdictIcon(bool changed, qreal ratio)
{
    // The pixmap is sized in physical pixels while the painter works on a 28 by 28 logical grid:
    // at ratio 2 it is 56 by 56 pixels and the point (14, 3) lands on pixel (28, 6). The ratio has
    // to be set before the painter opens, as the painter takes its scale from it.
    QPixmap pixmap(QSize(28, 28) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A fresh pixmap has undefined content, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = changed ? brand::kRed : kAmber;
    // Half the pen width, 1.1, falls outside the path; both outlines keep at least 2 units from
    // the edge, so the stroke is not clipped. The round cap also makes drawPoint leave a round dot
    // under the bar.
    painter.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath outline;
    if (changed) {
        outline.moveTo(14, 3);
        outline.lineTo(26, 24);
        outline.lineTo(2, 24);
        outline.closeSubpath();
        painter.drawPath(outline);
        painter.drawLine(QPointF(14, 10), QPointF(14, 17));
        painter.drawPoint(QPointF(14, 20.5));
    } else {
        outline.moveTo(14, 2.5);
        outline.lineTo(24, 6.5);
        outline.cubicTo(24, 16, 20, 22, 14, 25.5);
        outline.cubicTo(8, 22, 4, 16, 4, 6.5);
        outline.closeSubpath();
        painter.drawPath(outline);
        painter.drawLine(QPointF(14, 9), QPointF(14, 15));
        painter.drawPoint(QPointF(14, 19));
    }
    return pixmap;
}

} // namespace

// The prompt is read here and not kept. _connect starts without a parent and joins the dialog with
// the button row.
HostKeyDialog::HostKeyDialog(const HostKeyPrompt &prompt, QWidget *parent)
    : QDialog(parent), _connect(new QPushButton)
{
    setObjectName(QStringLiteral("hostKeyDialog"));
    setModal(true);
    setFixedWidth(460);
    const QString where = prompt.host + QLatin1Char(':') + QString::number(prompt.port);
    const QString titleText = prompt.changed ? l10n().hostKeyChangedTitle() : l10n().unknownHostTitle();
    setWindowTitle(titleText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(14);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(verdictIcon(prompt.changed, devicePixelRatioF()));
    head->addWidget(icon);
    QLabel *title = makeDialogTitle();
    title->setText(titleText);
    if (prompt.changed)
        title->setStyleSheet(QStringLiteral("color: #EF4444;"));
    head->addWidget(title, 1);
    layout->addLayout(head);

    auto *message = new QLabel(
        prompt.changed ? l10n().hostKeyChangedWarning(where) : l10n().hostAuthenticityUnknown(where));
    message->setObjectName(QStringLiteral("hostKeyMessage"));
    // The host is part of this text; in its automatic format a label would render markup found in
    // it.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    layout->addWidget(message);

    auto *keyBox = new QLabel(l10n().hostKeyAlgorithmAndFingerprint(prompt.key.algorithm) + QLatin1Char('\n')
                              + shownFingerprint(prompt.key.md5Fingerprint) + QLatin1Char('\n')
                              + shownFingerprint(prompt.key.sha256Fingerprint));
    keyBox->setObjectName(QStringLiteral("hostKeyBox"));
    // Plain text also keeps the line breaks between algorithm and fingerprints, which rich text
    // would fold into spaces.
    keyBox->setTextFormat(Qt::PlainText);
    keyBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    keyBox->setWordWrap(true);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    keyBox->setFont(mono);
    // The selector matches the object name set above, so the two change together. It sets no font,
    // which leaves the monospace one in force.
    keyBox->setStyleSheet(QStringLiteral("#hostKeyBox { background: palette(base); border: 1px solid palette(mid);"
                                         " border-radius: 6px; padding: 10px; }"));
    layout->addWidget(keyBox);

    // With no earlier algorithm to name, the section is left out.
    if (prompt.changed && !prompt.previousAlgorithm.isEmpty()) {
        auto *before = new QLabel(l10n().hostKeyTrustedBefore(prompt.previousAlgorithm) + QLatin1Char('\n')
                                  + shownFingerprint(prompt.previousSha256));
        before->setObjectName(QStringLiteral("previousHostKey"));
        before->setTextFormat(Qt::PlainText);
        before->setTextInteractionFlags(Qt::TextSelectableByMouse);
        before->setWordWrap(true);
        before->setFont(mono);
        layout->addWidget(before);
    }

    auto *question = new QLabel(l10n().continueConnectingQuestion());
    question->setWordWrap(true);
    layout->addWidget(question);

    _connect->setObjectName(QStringLiteral("connectButton"));
    // A push button reads a lone ampersand, as in "Trust & Connect", as a shortcut mark.
    _connect->setText(plainLabel(prompt.changed ? l10n().connectAnyway() : l10n().trustAndConnect()));
    if (prompt.changed)
        _connect->setStyleSheet(QStringLiteral("QPushButton { background: #EF4444; color: #FFFFFF; }"));
    // Enter trusts a new key, never a changed one.
    layout->addLayout(makeDialogButtons(this, {_connect}, prompt.changed ? DialogDefault::Cancel : DialogDefault::Last));
    connect(_connect, &QPushButton::clicked, this, &QDialog::accept);
}

QString HostKeyDialog::shownFingerprint(const QString &fingerprint)
{
    // A 47-character MD5 text stays whole, as does one of exactly 60; 70 characters become 63 with
    // the dots.
    return fingerprint.size() > 60 ? fingerprint.left(60) + QStringLiteral("...") : fingerprint;
}

QCoro::Task<bool> askHostKeyTrust(QWidget *parent, HostKeyPrompt prompt)
{
    auto *dialog = new HostKeyDialog(prompt, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself once closed, so after this wait only the returned number is used.
    const int result = co_await dialogOutcome(dialog);
    co_return result == QDialog::Accepted;
}

namespace {

// A free coroutine: its frame owns the pointer, whatever happens to the prompter.
QCoro::Task<bool> askWhileOwned(QPointer<QWidget> owner, HostKeyPrompt prompt)
{
    if (!owner)
        co_return false;
    const bool trusted = co_await askHostKeyTrust(owner, std::move(prompt));
    // The owner can vanish while the question is open, so it is tested again: even a yes then
    // gives false.
    co_return trusted && owner;
}

} // namespace

HostKeyPrompter hostKeyDialogPrompter(QWidget *parent)
{
    // Turns null when the widget is destroyed, so a prompter kept longer does not dangle. A null
    // parent counts as gone from the start.
    QPointer<QWidget> owner(parent);
    return [owner](HostKeyPrompt prompt) { return askWhileOwned(owner, std::move(prompt)); };
}
