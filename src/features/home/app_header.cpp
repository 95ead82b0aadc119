/*
 * Builds the top bar and connects its buttons to the web app, the settings dialogs and the logout.
 * Account and runtime configuration changes lead to render, which only refreshes the avatar, while
 * colours are handled apart in styleActions, because they follow the palette. The account menu is
 * not kept: each click builds a new one from the current state, and it deletes itself on closing.
 * Portal pages and the logout are started with the header's own task scope.
 */
#include "features/home/app_header.h"

#include "config/app_config.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "cloud/runtime_config_notifier.h"
#include "settings/settings_notifier.h"
#include "settings/theme_notifier.h"
#include "features/home/home_actions.h"
#include "cloud/url_launcher.h"
#include "features/home/account_avatar.h"
#include "ui/app_logo.h"
#include "ui/app_toast.h"
#include "ui/line_icons.h"
#include "features/home/language_dialog.h"
#include "features/home/message_settings_dialog.h"
#include "ui/menu_popup.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QWidgetAction>

namespace {

QColor actionColor(bool dark)
{
    return dark ? QColor(QStringLiteral("#9394B0")) : QColor(QStringLiteral("#4A4A6A"));
}

// The button has no parent yet; the header's layout gives it one when it is added.
QPushButton *headerAction(const QString &name)
{
    auto *button = new QPushButton;
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(16, 16));
    return button;
}

// The first, disabled entry of the account menu: who is signed in.
QWidgetAction *accountEntry(QMenu *menu, const QString &name, const QString &email)
{
    auto *entry = new QWidget;
    auto *layout = new QVBoxLayout(entry);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(2);
    auto *title = new QLabel(name);
    // A label guesses the format by default, so a name containing tags would be drawn as rich
    // text. Plain text shows it exactly as written, and the same goes for the email.
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    layout->addWidget(title);
    if (!email.isEmpty()) {
        auto *mail = new QLabel(email);
        mail->setObjectName(QStringLiteral("accountEmail"));
        mail->setTextFormat(Qt::PlainText);
        mail->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(mail);
    }
    auto *action = new QWidgetAction(menu);
    // The action takes ownership of the widget, and the menu owns the action, so the whole entry
    // goes away with the menu.
    action->setDefaultWidget(entry);
    action->setEnabled(false);
    return action;
}

} // namespace

// The avatar is created as a child of the account button, which works because _account is declared
// before _avatar and so is initialised first. The dependencies are held by reference and must
// outlive the header.
AppHeader::AppHeader(const HomeScreenDependencies &dependencies, QWidget *parent)
    : QWidget(parent),
      _d(dependencies),
      _name(new QLabel(l10n().appName())),
      _askAi(headerAction(QStringLiteral("askAi"))),
      _support(headerAction(QStringLiteral("support"))),
      _account(new QToolButton),
      _avatar(new AccountAvatar(_account))
{
    setObjectName(QStringLiteral("appHeader"));
    setFixedHeight(kHeight);
    auto *layout = new QHBoxLayout(this);
    // The bottom margin of 1 leaves room for the line drawn in paintEvent.
    layout->setContentsMargins(16, 0, 14, 1);
    layout->setSpacing(8);
    auto *logo = new QLabel;
    logo->setPixmap(appLogo(24));
    layout->addWidget(logo);
    QFont nameFont = _name->font();
    nameFont.setPixelSize(16);
    nameFont.setWeight(QFont::Bold);
    _name->setFont(nameFont);
    layout->addWidget(_name);
    layout->addStretch(1);
    layout->addWidget(_askAi);
    layout->addWidget(_support);
    layout->addSpacing(6);
    _account->setObjectName(QStringLiteral("accountButton"));
    // The same size as the avatar, which therefore covers the button completely. The avatar
    // ignores the mouse, so clicks still arrive here.
    _account->setFixedSize(36, 36);
    _account->setCursor(Qt::PointingHandCursor);
    _account->setAutoRaise(true);
    _account->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 7px; background: #6B463B; }"));
    layout->addWidget(_account);

    connect(_askAi, &QPushButton::clicked, this, [this] {
        // The wish to open the assistant is passed twice: as a query in the web address and as an
        // entry in the last argument. The support button below opens the same page without either.
        home_actions::openPortal(this, _d, _tasks, QStringLiteral("support"),
                                 AppConfig::webAppUrl() + QStringLiteral("/support?askAi=1"),
                                 QStringLiteral("header.openPortal"), QStringLiteral("support"),
                                 {{QStringLiteral("askAi"), true}});
    });
    connect(_support, &QPushButton::clicked, this, [this] {
        home_actions::openPortal(this, _d, _tasks, QStringLiteral("support"),
                                 AppConfig::webAppUrl() + QStringLiteral("/support"),
                                 QStringLiteral("header.openPortal"), QStringLiteral("support"));
    });
    connect(_account, &QToolButton::clicked, this, [this] {
        QMenu *menu = buildAccountMenu();
        // Lines up the right edges and leaves a gap of 8 below the button: for a menu 200 wide, x
        // is 36 - 200 = -164 and y is 36 + 8 = 44.
        popupMenu(menu, _account->mapToGlobal(QPoint(_account->width() - menu->sizeHint().width(), _account->height() + 8)));
    });
    for (Notifier *watched : std::initializer_list<Notifier *>{&_d.auth, &_d.runtimeConfig})
        connect(watched, &Notifier::changed, this, &AppHeader::render);
    followLocale(this, [this] {
        _askAi->setText(l10n().askAi());
        _support->setText(l10n().support());
        _account->setToolTip(l10n().account());
    });
    styleActions();
    render();
}

void AppHeader::render()
{
    const AuthState &auth = _d.auth.state();
    const std::optional<User> &user = auth.user;
    // A user without a name is represented by the email, which then supplies the initial. With
    // nobody signed in the name stays empty and avatarInitials returns its fallback letter.
    const std::optional<QString> name = user ? (user->name ? user->name : std::optional(user->email)) : std::nullopt;
    const QString settingsUrl = _d.runtimeConfig.state().settingsUrl.trimmed();
    // Relative avatar addresses are resolved against the origin of the settings page, or against
    // the web app when no settings address is configured.
    const QUrl base = settingsUrl.isEmpty() ? QUrl(AppConfig::webAppUrl()) : webAppBaseUrl(settingsUrl);
    // Safe to repeat on every change, since setAccount starts no new download while the avatar
    // address is the same.
    _avatar->setAccount(avatarInitials(name), user ? user->avatarUrl : std::nullopt, base);
}

// Text colour and icons are fixed values once set, so they must be made again whenever the look
// changes. The hover rule recolours only the text; the icon keeps the colour it was drawn in.
void AppHeader::styleActions()
{
    const QColor color = actionColor(home_actions::isDark(_d));
    const QString style = QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                         " font-size: 13px; font-weight: 600; padding: 6px 8px; }"
                                         "QPushButton:hover { color: #6366F1; }")
                              .arg(color.name());
    _askAi->setStyleSheet(style);
    _support->setStyleSheet(style);
    _askAi->setIcon(lineIcon(LineIcon::Sparkles, color, 16));
    _support->setIcon(lineIcon(LineIcon::Help, color, 16));
}

void AppHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The style sheets are set on the two buttons, not on the header itself, and this is the event
    // that tells when their colours are out of date.
    if (event->type() == QEvent::PaletteChange)
        styleActions();
}

// Entries and labels are fixed when the menu is built, so build a new one for each opening. The
// header is its parent, which also cleans up a menu that was never shown.
QMenu *AppHeader::buildAccountMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("accountMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::optional<User> &user = _d.auth.state().user;
    // Without a name the title is the general word for account, not the email, which has its own
    // line below.
    const QString name = user && user->name ? *user->name : l10n().account();
    menu->addAction(accountEntry(menu, name, user ? user->email : QString()));
    menu->addSeparator();
    // Adds one entry and returns it for further changes, as the logout icon needs. The id becomes
    // the object name, which stays the same in every language. With the menu as context, the
    // connection ends when the menu is deleted.
    const auto entry = [menu](const QString &id, const QString &label, auto action) {
        QAction *item = menu->addAction(label);
        item->setObjectName(id);
        QObject::connect(item, &QAction::triggered, menu, action);
        return item;
    };
    entry(QStringLiteral("profile"), l10n().profile(), [this] { openWebPath(QStringLiteral("/profile")); });
    entry(QStringLiteral("account"), l10n().accountSettings(),
          [this] { openWebPath(QStringLiteral("/account")); });
    // The label names the look that a click switches to, not the one in use.
    entry(QStringLiteral("theme"), home_actions::isDark(_d) ? l10n().lightMode() : l10n().darkMode(),
          [this] { home_actions::toggleTheme(_d, QStringLiteral("header.updateLocalTheme")); });
    entry(QStringLiteral("language"), l10n().language(), [this] { showLanguageDialog(window(), _d.settings); });
    entry(QStringLiteral("messages"), l10n().messages(),
          [this] { showMessageSettingsDialog(window(), _d.settings); });
    entry(QStringLiteral("settings"), l10n().settings(), [this] {
        // The address is read when the entry is chosen, so a configuration that arrived while the
        // menu was open is used.
        home_actions::openPortal(this, _d, _tasks, QStringLiteral("settings"), _d.runtimeConfig.state().settingsUrl,
                                 QStringLiteral("header.openPortal"), QStringLiteral("settings"));
    });
    menu->addSeparator();
    QAction *logout = entry(QStringLiteral("logout"), l10n().logout(),
                            [this] { home_actions::confirmLogout(window(), _d, _tasks); });
    logout->setIcon(lineIcon(LineIcon::LogOut, QColor(QStringLiteral("#EF4444")), 16));
    return menu;
}

void AppHeader::openWebPath(const QString &path)
{
    // The path is appended as it is, so callers pass it with a leading slash. If the address could
    // not be opened, the user gets a message naming the path.
    if (!_d.urlLauncher.openWebAddress(QUrl(AppConfig::webAppUrl() + path)))
        AppToast::error(this, _d.settings.state(), l10n().couldNotOpenPath(path));
}

void AppHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::AlternateBase));
    // The dividing line takes the last pixel row: at a height of 54 that is y = 53.
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}
