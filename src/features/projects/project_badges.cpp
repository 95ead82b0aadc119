/*
 * Builds the small tags, the busy badge and the icon buttons that the project views place in their
 * rows. Wording and colours for roles and statuses come from project_records, so a new status is
 * added there and not here. Nothing here sets a parent on what it returns; the caller has to put
 * it in a layout or own it. The object names let style sheets and lookups find the widgets.
 */
#include "features/projects/project_badges.h"

#include "features/projects/project_records.h"
#include "ui/busy_spinner.h"
#include "ui/panel_items.h"
#include "ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

QLabel *makeRoleBadge(const QString &role)
{
    QLabel *badge = makeTag(project_records::roleText(role), project_records::roleColor(role));
    badge->setObjectName(QStringLiteral("roleBadge"));
    return badge;
}

QLabel *makeStatusBadge(const QString &status)
{
    QLabel *badge = makeTag(project_records::statusText(status), project_records::statusColor(status));
    badge->setObjectName(QStringLiteral("statusBadge"));
    return badge;
}

QLabel *makeCountBadge(const QString &text)
{
    QLabel *badge = makeTag(text, QColor(0x9C, 0xA3, 0xAF));
    badge->setObjectName(QStringLiteral("countBadge"));
    return badge;
}

QLabel *makeStepResultBadge(bool ok)
{
    QLabel *badge = ok ? makeTag(QStringLiteral("✓ OK"), QColor(0x51, 0xCF, 0x66))
                       : makeTag(QStringLiteral("✕ Failed"), QColor(0xEF, 0x44, 0x44));
    badge->setObjectName(QStringLiteral("stepResult"));
    return badge;
}

// Whether busyAction is set decides, not what it says: an empty string still gives the spinner,
// with the general word that busyWord() returns for an unknown action. The status is ignored
// meanwhile.
QWidget *makeAccessStatusPill(const QString &status, const std::optional<QString> &busyAction)
{
    if (!busyAction)
        return makeTag(project_records::friendlyAccessStatus(status), project_records::accessStatusColor(status));
    auto *busy = new QWidget;
    busy->setObjectName(QStringLiteral("busyBadge"));
    auto *row = new QHBoxLayout(busy);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new BusySpinner(12));
    QLabel *word = makeElidedLabel(project_records::busyWord(*busyAction), -1, 11);
    word->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(word);
    return busy;
}

QToolButton *makeIconAction(const QString &name, LineIcon icon, const QColor &color, const QString &tip, int size)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(lineIcon(icon, color, size));
    button->setAutoRaise(true);
    if (!tip.isEmpty())
        button->setToolTip(plainToolTip(tip));
    return button;
}
