/*
 * Shows a note or a test's checks as labels stacked in one vertical layout, and keeps the same
 * words as strings beside them. Both show methods begin with clear(), so new content replaces the
 * old and a note never stands next to checks. Since text() reads the stored strings and not the
 * labels, whatever adds or removes a line has to change the layout and the list together.
 */
#include "features/remote_desktop/remote_desktop_test_status.h"

#include "ui/line_icons.h"
#include "ui/panel_items.h"
#include "ui/status_text.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

QLabel *statusLabel(const QString &text, bool failure)
{
    auto *label = new QLabel(text);
    // QLabel guesses the format by default and would render text that looks like HTML; this shows
    // it literally.
    label->setTextFormat(Qt::PlainText);
    // Qt 6.4's style sheets know no placeholder-text role: the muted colour comes from the palette.
    if (failure) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, StatusText::errorColor());
        label->setPalette(colours);
    } else {
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    return label;
}

} // namespace

RemoteDesktopTestStatus::RemoteDesktopTestStatus(QWidget *parent) : QWidget(parent), _lines(new QVBoxLayout(this))
{
    _lines->setContentsMargins(0, 0, 0, 0);
    _lines->setSpacing(6);
}

void RemoteDesktopTestStatus::showNote(const QString &text, bool failure)
{
    clear();
    QLabel *label = statusLabel(text, failure);
    label->setWordWrap(true);
    _lines->addWidget(label);
    _texts.append(text);
}

void RemoteDesktopTestStatus::showChecks(const QList<RemoteDesktopTestCheck> &checks)
{
    clear();
    for (const RemoteDesktopTestCheck &check : checks) {
        auto *line = new QWidget;
        line->setObjectName(check.ok ? QStringLiteral("passedCheck") : QStringLiteral("failedCheck"));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        QLabel *icon = check.ok ? makeIconLabel(LineIcon::CheckCircle, StatusText::successColor(), 16)
                                : makeIconLabel(LineIcon::Warning, StatusText::errorColor(), 16);
        row->addWidget(icon, 0, Qt::AlignTop);
        QLabel *name = statusLabel(check.name + QStringLiteral(":"), !check.ok);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        row->addWidget(name, 0, Qt::AlignTop);
        QLabel *message = statusLabel(check.message, !check.ok);
        message->setWordWrap(true);
        // The stretch of 1 gives the message the width that icon and name leave over, so a long
        // one wraps there.
        row->addWidget(message, 1);
        _lines->addWidget(line);
        _texts.append(check.name + QStringLiteral(": ") + check.message);
    }
}

QString RemoteDesktopTestStatus::text() const
{
    return _texts.join(QLatin1Char('\n'));
}

void RemoteDesktopTestStatus::clear()
{
    while (QLayoutItem *item = _lines->takeAt(0)) {
        // takeAt() hands over only the layout item, so its widget is deleted separately; a check's
        // icon and labels go with it as its children.
        delete item->widget();
        delete item;
    }
    _texts.clear();
}
