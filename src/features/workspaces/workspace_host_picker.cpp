/*
 * Lets the user pick one host for a new SSH or SFTP tab. ask opens the dialog and waits for its
 * outcome; the dialog filters the hosts through candidates and hands the result to a painted
 * drop-down field, whose menu rows and closed state share one drawing routine. A row's click goes
 * back to the field by host id, the field keeps a copy of the chosen host, and ask reads that copy
 * before the dialog is deleted. Without a suitable host there is no field, so its pointer stays
 * null and is tested before use.
 */
#include "features/workspaces/workspace_host_picker.h"

#include "config/theme.h"

#include "l10n/localization_scope.h"
#include "ui/line_icons.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/menu_popup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// Label above, address below, each cut to its line.
void paintHostRow(QPainter &painter, const QRect &area, const Host &host, bool sftp, const QPalette &palette)
{
    const QIcon icon = lineIcon(sftp ? LineIcon::Folder : LineIcon::Server, brand::kAccent, 18);
    // Half of the 18 px icon lies above the middle line; the text starts 30 px in, which leaves 12
    // px between them.
    icon.paint(&painter, QRect(area.left(), area.center().y() - 9, 18, 18));
    const QRect text = area.adjusted(30, 0, 0, 0);
    QFont bold = painter.font();
    bold.setWeight(QFont::DemiBold);
    painter.setFont(bold);
    painter.setPen(palette.color(QPalette::WindowText));
    const int line = QFontMetrics(bold).height();
    // The two lines meet at the vertical centre: the first ends just above it and the second
    // starts just below, so the same code serves the 60 px menu row and the 68 px field.
    const QRect first(text.left(), area.center().y() - line, text.width(), line);
    painter.drawText(first, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(bold).elidedText(host.label, Qt::ElideRight, text.width()));
    QFont small = painter.font();
    // The painter's font is the demi-bold one by now, so the weight has to be set back.
    small.setWeight(QFont::Normal);
    small.setPixelSize(12);
    painter.setFont(small);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    const QRect second(text.left(), area.center().y() + 1, text.width(), QFontMetrics(small).height());
    painter.drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(small).elidedText(HostDropdownField::addressOf(host), Qt::ElideRight, text.width()));
}

class HostRow : public QWidget {
public:
    HostRow(Host host, bool sftp) : _host(std::move(host)), _sftp(sftp)
    {
        setObjectName(QStringLiteral("hostRow-") + QString::number(_host.id));
        setFixedHeight(60);
        // Repaints the row when the pointer enters or leaves; without it the highlight drawn from
        // underMouse could be stale.
        setAttribute(Qt::WA_Hover);
    }

    // A menu gives no room to an entry whose size hint has no width: the list opened
    // 4 px tall.
    QSize sizeHint() const override { return {360, 60}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (underMouse())
            painter.fillRect(rect(), QColor(99, 102, 241, 30));
        paintHostRow(painter, rect().adjusted(12, 9, -12, -9), _host, _sftp, palette());
    }

private:
    Host _host;
    bool _sftp;
};

} // namespace

QString HostDropdownField::addressOf(const Host &host)
{
    // User root, hostname box and port 22 give root@box:22.
    return host.username + QLatin1Char('@') + host.hostname + QLatin1Char(':') + QString::number(host.port);
}

HostDropdownField::HostDropdownField(QList<Host> hosts, bool sftp, QWidget *parent)
    : QPushButton(parent), _hosts(std::move(hosts)), _sftp(sftp)
{
    setObjectName(QStringLiteral("hostDropdown"));
    setFixedHeight(68);
    setToolTip(l10n().selectHostLabel());
    // The first host is preselected without the chosen signal; an empty list leaves nothing
    // selected, and the field then shows its prompt.
    if (!_hosts.isEmpty())
        _selected = _hosts.first();
    connect(this, &QPushButton::clicked, this, [this] {
        auto *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("hostDropdownMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The menu follows the field's width within bounds: a 300 px field gets a 420 px menu, a
        // 480 px one 480, and a 700 px one 520.
        menu->setMinimumWidth(std::clamp(width(), 420, 520));
        menu->setMaximumWidth(520);
        for (const Host &host : _hosts) {
            auto *entry = new QWidgetAction(menu);
            entry->setDefaultWidget(new HostRow(host, _sftp));
            connect(entry, &QAction::triggered, this, [this, id = host.id] { choose(id); });
            menu->addAction(entry);
        }
        popupMenu(menu, mapToGlobal(QPoint(0, height() + 2)));
    });
}

void HostDropdownField::choose(qint64 hostId)
{
    // An id not in the list changes nothing and emits nothing; choosing the host already selected
    // still emits.
    for (const Host &host : _hosts)
        if (host.id == hostId) {
            _selected = host;
            update();
            emit chosen();
            return;
        }
}

// Drawn as a field in the dialog's colours: the theme's button style would fill it with
// the accent, where the host's icon disappears.
void HostDropdownField::paintEvent(QPaintEvent *)
{
    const QPalette colors = window()->palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(hasFocus() ? brand::kAccent : colors.color(QPalette::Mid), 1));
    painter.setBrush(colors.color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // The 40 px kept free on the right hold the chevron, which is 16 px wide and starts 30 px from
    // the edge.
    const QRect inner = rect().adjusted(14, 10, -40, -10);
    if (_selected) {
        paintHostRow(painter, inner, *_selected, _sftp, colors);
    } else {
        painter.setPen(colors.color(QPalette::PlaceholderText));
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, l10n().selectHost());
    }
    lineIcon(LineIcon::ChevronDown, colors.color(QPalette::PlaceholderText), 16)
        .paint(&painter, QRect(width() - 30, height() / 2 - 8, 16, 16));
}

QList<Host> WorkspaceHostPicker::candidates(const QList<Host> &hosts, bool sftp)
{
    QList<Host> offered;
    for (const Host &host : hosts)
        if (sftp ? host.allowsSftp() : host.allowsTerminal())
            offered.append(host);
    return offered;
}

WorkspaceHostPicker::WorkspaceHostPicker(const QList<Host> &hosts, bool sftp, QWidget *parent)
    : QDialog(parent), _open(new QPushButton(l10n().open()))
{
    setObjectName(QStringLiteral("workspaceHostPicker"));
    QVBoxLayout *layout =
        makeClosableDialogColumn(this, sftp ? l10n().openSftp() : l10n().openSsh(), 520,
                                 lineIcon(sftp ? LineIcon::Folder : LineIcon::Server, brand::kAccent, 20));
    auto *caption = new QLabel(l10n().selectHostLabel());
    caption->setProperty("fieldLabel", true);
    layout->addWidget(caption);
    const QList<Host> offered = candidates(hosts, sftp);
    if (offered.isEmpty()) {
        auto *hint = new QLabel(l10n().addHostFirstSshOrSftp());
        hint->setObjectName(QStringLiteral("noHostsHint"));
        hint->setWordWrap(true);
        hint->setStyleSheet(QStringLiteral("QLabel { border: 1px solid palette(mid); border-radius: 8px; padding: 14px; }"));
        layout->addWidget(hint);
    } else {
        _field = new HostDropdownField(offered, sftp);
        layout->addWidget(_field);
    }
    _open->setObjectName(QStringLiteral("openButton"));
    // The field selects its first host when built, so this is settled once here and needs no link
    // to the chosen signal.
    _open->setEnabled(_field && _field->selected());
    connect(_open, &QPushButton::clicked, this, &QDialog::accept);
    layout->addLayout(makeDialogButtons(this, {_open}));
}

QCoro::Task<std::optional<Host>> WorkspaceHostPicker::ask(QWidget *parent, QList<Host> hosts, bool sftp)
{
    // The dialog can be destroyed with its parent during the wait; the guarded pointer then turns
    // null and the answer is none.
    QPointer<WorkspaceHostPicker> dialog = new WorkspaceHostPicker(hosts, sftp, parent);
    const int result = co_await dialogOutcome(dialog);
    if (!dialog)
        co_return std::nullopt;
    std::optional<Host> chosen;
    if (result == QDialog::Accepted && dialog->field())
        chosen = dialog->field()->selected();
    // Deleted here, after the selection was copied out, as the dialog has to outlive the wait.
    dialog->deleteLater();
    co_return chosen;
}
