/*
 * Builds the thin status row and keeps it in step with the socket, the settings and the update
 * state. Changes from these sources lead to one render, which rereads the state and rewrites the
 * texts, colours and visibility, so no handler has to know what changed. Placement is separate:
 * placeRow switches between a centred row and one split to both edges, and runs again only when
 * the width crosses the limit. Clicks go straight to the socket, the update dialog or a language
 * menu built for that click.
 */
#include "features/home/app_footer.h"

#include "config/theme.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "core/error_sink.h"
#include "features/home/update_notifier.h"
#include "cloud/web_socket_service.h"
#include "ui/line_icons.h"
#include "ui/menu_popup.h"
#include "features/home/software_update_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace {

// A text-like footer button; its transparent border turns into the keyboard focus ring.
QString linkStyle(const QString &type, const QColor &color, const QString &font)
{
    // The four values are filled in by one arg call, so %1 is replaced in both rules and a percent
    // sign inside a value is not taken for a placeholder. The font part may be empty, as it is for
    // the language button.
    return QStringLiteral("%1 { background: transparent; border: 1px solid transparent; border-radius: 3px;"
                          " padding: 0 1px; color: %2; %3 }"
                          "%1:focus { border-color: %4; }")
        .arg(type, color.name(), font, brand::kAccent.name());
}

QColor statusColor(const QString &status)
{
    if (status == ws_status::kConnected)
        return QColor(QStringLiteral("#51CF66"));
    // Connecting and reconnecting share one colour; only the label tells them apart. A status not
    // listed here gets the grey at the end.
    if (status == ws_status::kConnecting || status == ws_status::kReconnecting)
        return QColor(QStringLiteral("#F59E0B"));
    if (status == ws_status::kFailed)
        return brand::kRed;
    return QColor(QStringLiteral("#9CA3AF"));
}

QString statusLabel(const QString &status)
{
    const AppLocalizations &t = l10n();
    if (status == ws_status::kConnected)
        return t.connected();
    if (status == ws_status::kConnecting)
        return t.connecting();
    if (status == ws_status::kReconnecting)
        return t.reconnecting();
    if (status == ws_status::kFailed)
        return t.connectionFailed();
    return t.disconnected();
}

QString languageLabel(const QString &name)
{
    for (const AppLanguage &language : applicationLanguages())
        if (language.name == name)
            return language.label;
    // A name that matches no listed language is shown as English, so the badge is not left blank.
    return QStringLiteral("English");
}

QFont smallFont(const QFont &base, int weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(11);
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace

// A round dot in one colour. It stands outside the unnamed namespace because the header declares
// it as a global class, and a class inside the namespace would be a different type.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget *parent = nullptr) : QWidget(parent) { setFixedSize(6, 6); }
    void setColor(const QColor &color)
    {
        _color = color;
        update();
    }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_color);
        painter.drawEllipse(rect());
    }

private:
    QColor _color;
};

// The child widgets are created without a parent and get this one as the layout takes them in. The
// dependencies are kept by reference, so they must outlive the footer.
AppFooter::AppFooter(const HomeScreenDependencies &dependencies, QWidget *parent)
    : QWidget(parent),
      _d(dependencies),
      _dot(new StatusDot),
      _statusText(new QLabel),
      _reconnect(new QPushButton),
      _language(new QToolButton),
      _separator(new QLabel(QStringLiteral("·"))),
      _version(new QPushButton),
      _pill(new QPushButton),
      _leftStretch(new QWidget),
      _middleStretch(new QWidget),
      _rightStretch(new QWidget)
{
    setObjectName(QStringLiteral("appFooter"));
    setFixedHeight(kHeight);
    auto *layout = new QHBoxLayout(this);
    // The top margin of 1 keeps the children off the line that paintEvent draws there.
    layout->setContentsMargins(12, 1, 12, 0);
    layout->setSpacing(6);
    // The stretches are widgets, not layout spacers, so that placeRow can hide them or fix their
    // width.
    _leftStretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _rightStretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(_leftStretch);
    layout->addWidget(_dot);
    _statusText->setObjectName(QStringLiteral("connectionStatus"));
    _statusText->setFont(smallFont(font()));
    _statusText->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(_statusText);
    _reconnect->setObjectName(QStringLiteral("reconnect"));
    _reconnect->setCursor(Qt::PointingHandCursor);
    _reconnect->setFlat(true);
    _reconnect->setStyleSheet(linkStyle(QStringLiteral("QPushButton"), brand::kAccent, QStringLiteral("font-size: 11px; font-weight: 600;")));
    layout->addWidget(_reconnect);
    layout->addWidget(_middleStretch);
    _language->setObjectName(QStringLiteral("languageBadge"));
    _language->setCursor(Qt::PointingHandCursor);
    _language->setAutoRaise(true);
    _language->setFont(smallFont(font()));
    layout->addWidget(_language);
    _separator->setFont(smallFont(font()));
    _separator->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(_separator);
    _version->setObjectName(QStringLiteral("versionBadge"));
    _version->setCursor(Qt::PointingHandCursor);
    _version->setFlat(true);
    layout->addWidget(_version);
    _pill->setObjectName(QStringLiteral("updatePill"));
    _pill->setCursor(Qt::PointingHandCursor);
    _pill->setIconSize(QSize(11, 11));
    layout->addWidget(_pill);
    layout->addWidget(_rightStretch);
    placeRow();

    connect(_reconnect, &QPushButton::clicked, this, [this] { _d.socket.reconnect(); });
    connect(_language, &QToolButton::clicked, this, &AppFooter::showLanguageMenu);
    // Used by both the version and the update button. window() is asked at the click, so the
    // dialog gets the window the footer is in at that moment.
    const auto openUpdate = [this] { SoftwareUpdateDialog::show(_d.update, window()); };
    connect(_version, &QPushButton::clicked, this, openUpdate);
    connect(_pill, &QPushButton::clicked, this, openUpdate);
    // The list type is spelled out because the two notifiers are of different classes; as base
    // pointers they can share one connect.
    for (Notifier *watched : std::initializer_list<Notifier *>{&_d.update, &_d.settings})
        connect(watched, &Notifier::changed, this, &AppFooter::render);
    connect(&_d.socket, &WebSocketService::statusChanged, this, &AppFooter::render);
    followLocale(this, [this] { render(); });
}

void AppFooter::render()
{
    // This colour is written into the style sheets below as a fixed value, so a palette change
    // does not reach them by itself; changeEvent calls render again for that.
    const QColor muted = palette().color(QPalette::PlaceholderText);
    _language->setStyleSheet(linkStyle(QStringLiteral("QToolButton"), muted, QString()));
    _version->setStyleSheet(linkStyle(QStringLiteral("QPushButton"), muted, QStringLiteral("font-size: 11px; font-weight: 400;")));
    const QString &status = _d.socket.status();
    _dot->setColor(statusColor(status));
    _statusText->setText(statusLabel(status));
    _reconnect->setText(l10n().reconnect());
    // The link appears only after the connection has failed, not while a reconnect is already
    // under way.
    _reconnect->setVisible(status == ws_status::kFailed);
    _language->setText(languageLabel(_d.settings.state().value(QStringLiteral("application_language"))));
    _language->setToolTip(l10n().language());
    const UpdateState &update = _d.update.state();
    _version->setText(l10n().appVersion(update.installed));
    _pill->setText(l10n().newUpdate());
    _pill->setIcon(lineIcon(LineIcon::Update, Qt::white, 11));
    // The pill is prepared even while hidden, so showing it needs nothing more than the flag
    // below. A mandatory update turns it red.
    _pill->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #FFFFFF; border: 1px solid transparent;"
                                        " border-radius: 4px; padding: 0 5px; font-size: 11px; font-weight: 600; }"
                                        "QPushButton:focus { border-color: #FFFFFF; }")
                             .arg(update.mandatory ? brand::kRed.name() : brand::kAccent.name()));
    _pill->setVisible(update.outdated);
}

void AppFooter::showLanguageMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // With no stored language, English is the entry marked as current, which agrees with the
    // badge's fallback.
    const QString current = _d.settings.state().value(QStringLiteral("application_language"), QStringLiteral("english"));
    for (const AppLanguage &language : applicationLanguages()) {
        QAction *action = menu->addAction(language.label);
        QFont font = menu->font();
        font.setPixelSize(12);
        font.setWeight(language.name == current ? QFont::DemiBold : QFont::Normal);
        action->setFont(font);
        // The name is copied into the handler because the loop variable is gone by the time an
        // entry is chosen.
        connect(action, &QAction::triggered, this, [this, name = language.name] {
            // Exceptions must not leave a Qt signal handler, so a failed language change is
            // reported here.
            try {
                _d.settings.updateLanguageLocal(name);
            } catch (const std::exception &failure) {
                reportFailure(failure, QStringLiteral("settings"), QStringLiteral("footer.updateLanguage"));
            }
        });
    }
    // Measured after all entries are in, since the height decides the position: a menu 120 high is
    // placed at y = -120 from the badge, so its lower edge meets the badge's top.
    const QSize size = menu->sizeHint();
    popupMenu(menu, _language->mapToGlobal(QPoint(0, -size.height())));
}

void AppFooter::placeRow()
{
    // A width of exactly 500 counts as wide. The result is stored so that resizeEvent can tell
    // when the arrangement has to change.
    _centred = width() < kNarrowWidth;
    _leftStretch->setVisible(_centred);
    _rightStretch->setVisible(_centred);
    if (_centred) {
        // The two outer stretches share the spare width equally and the middle one shrinks to a
        // gap of 12, which brings the whole row to the centre.
        _middleStretch->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        _middleStretch->setFixedWidth(12);
    } else {
        _middleStretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        _middleStretch->setMinimumWidth(12);
        // setFixedWidth sets both the minimum and the maximum, so the maximum has to be lifted
        // again; otherwise the middle would stay at 12 after a narrow phase and could not push the
        // two groups apart.
        _middleStretch->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void AppFooter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Going from 520 to 480 gives true against a stored false and rearranges the row; going on to
    // 470 changes nothing.
    if ((width() < kNarrowWidth) != _centred)
        placeRow();
}

void AppFooter::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        render();
}

void AppFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::AlternateBase));
    painter.fillRect(QRect(0, 0, width(), 1), palette().color(QPalette::Mid));
}
