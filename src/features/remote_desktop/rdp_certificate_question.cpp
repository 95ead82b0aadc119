/*
 * Builds the callback that asks the user, in a confirmation dialog, whether to trust an unknown
 * RDP certificate.
 */
#include "features/remote_desktop/rdp_certificate_question.h"

#include "l10n/localization_scope.h"
#include "ui/confirm_dialog.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace {

// "AA:BB:..." as lines of sixteen pairs: a label would break a line without blanks
// anywhere, even inside a pair.
QString fingerprintLines(const QString &grouped)
{
    const QStringList pairs = grouped.split(QLatin1Char(':'));
    QStringList lines;
    // A SHA-256 has 32 pairs, so the steps at 0 and 16 give two lines.
    for (qsizetype at = 0; at < pairs.size(); at += 16)
        lines.append(pairs.mid(at, 16).join(QLatin1Char(':')));
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<bool> askAboutCertificate(QPointer<QWidget> parent, QString endpoint, QString fingerprint)
{
    // A window that has gone answers no, so the certificate is not trusted.
    if (!parent)
        co_return false;
    const AppLocalizations &t = l10n();
    const bool trusted =
        co_await askConfirm(parent, t.rdpCertificateNotKnown(endpoint, fingerprintLines(fingerprint)), t.trust(), false);
    co_return trusted;
}

} // namespace

RdpCertificateAsk rdpCertificateQuestion(QWidget *parent)
{
    const QPointer<QWidget> guarded = parent;
    // The lambda only forwards to a coroutine taking its parameters by value; they live in that
    // coroutine's frame, even if the lambda is destroyed while the question is open.
    return [guarded](QString endpoint, QString fingerprint) {
        return askAboutCertificate(guarded, std::move(endpoint), std::move(fingerprint));
    };
}
