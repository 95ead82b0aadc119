/*
 * Builds the title row of a dialog and returns pointers to the parts its caller works with
 * afterwards. Only the close button is connected here; the caller connects refresh and copy, and
 * calls setLoading around each load. The widgets belong to the dialog's widget tree, so the
 * returned struct owns nothing and is of use only while the dialog lives.
 */
#include "features/projects/audit_dialog_header.h"

#include "features/projects/project_badges.h"
#include "l10n/localization_scope.h"
#include "ui/busy_spinner.h"
#include "ui/line_icons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

void AuditDialogHeader::setLoading(bool loading)
{
    refresh->setEnabled(!loading);
    // The page numbers follow the order of the addWidget calls on the stack: 0 is the refresh
    // button, 1 the spinner.
    refreshStack->setCurrentIndex(loading ? 1 : 0);
}

AuditDialogHeader addAuditDialogHeader(QDialog *dialog, QVBoxLayout *column, const QString &title,
                                       const QString &subtitle)
{
    const AppLocalizations &t = l10n();
    dialog->setWindowTitle(title);
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    auto *titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 20pt; font-weight: 700;"));
    titles->addWidget(titleLabel);
    auto *subtitleLabel = new QLabel(subtitle);
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setWordWrap(true);
    subtitleLabel->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(subtitleLabel);
    header->addLayout(titles, 1);
    // Read once, so the icons and the spinner share the text colour the dialog has at this moment.
    const QColor iconColor = dialog->palette().color(QPalette::WindowText);
    AuditDialogHeader parts{};
    parts.refresh = makeIconAction(QStringLiteral("refresh"), LineIcon::Refresh, iconColor, t.refresh(), 18);
    parts.copy = makeIconAction(QStringLiteral("copyCsv"), LineIcon::Clipboard, iconColor, t.copyCsv(), 18);
    QToolButton *close = makeIconAction(QStringLiteral("close"), LineIcon::Close, iconColor, t.close(), 18);
    // While a load runs a spinner stands where the refresh icon was.
    auto *refreshSlot = new QWidget;
    parts.refreshStack = new QStackedLayout(refreshSlot);
    parts.refreshStack->addWidget(parts.refresh);
    auto *spinner = new BusySpinner(14);
    spinner->setObjectName(QStringLiteral("refreshSpinner"));
    spinner->setColor(iconColor);
    // A stacked page is stretched to fill the stack, so the spinner sits centred in a page of its
    // own. The stack takes its size from the larger page, which keeps the header from shifting
    // when they swap.
    auto *spinnerSlot = new QWidget;
    auto *spinnerLayout = new QHBoxLayout(spinnerSlot);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    parts.refreshStack->addWidget(spinnerSlot);
    header->addWidget(refreshSlot);
    header->addWidget(parts.copy);
    header->addWidget(close);
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    column->addLayout(header);
    return parts;
}
