/*
 * Lays out a header with logo, e-mail and sign-out above a centred greeting and connection line.
 * The constructor builds the widgets once; render() then fills the three changing labels from the
 * sign-in state and the event socket, and runs again when either signals a change. The screen
 * holds references to those services, so they must outlive it.
 */
#include "screens/home_screen.h"

#include "core/async.h"
#include "l10n/app_localizations_ext.h"
#include "providers/auth_provider.h"
#include "services/websocket_service.h"
#include "widgets/common/app_logo.h"
#include "widgets/common/line_icons.h"
#include "widgets/common/text_button.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HomeScreen::HomeScreen(HomeScreenDependencies dependencies, QWidget *parent)
    : QWidget(parent), _dependencies(dependencies), _welcome(new QLabel), _email(new QLabel), _connection(new QLabel)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget;
    // A plain widget does not paint its background role by itself; without this the header would
    // show its parent's colour.
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::AlternateBase);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 10, 12, 10);
    auto *logo = new QLabel;
    logo->setPixmap(appLogo(28));
    headerLayout->addWidget(logo);
    auto *name = new QLabel(l10n().appName());
    QFont bold = name->font();
    bold.setWeight(QFont::Bold);
    bold.setPixelSize(16);
    name->setFont(bold);
    headerLayout->addWidget(name);
    headerLayout->addStretch(1);
    // The e-mail, like the greeting with the user's name further down, is account data and is
    // shown as literal text, never read as markup.
    _email->setTextFormat(Qt::PlainText);
    _email->setForegroundRole(QPalette::PlaceholderText);
    headerLayout->addWidget(_email);
    QPushButton *logout = makeTextButton(l10n().logout());
    logout->setObjectName(QStringLiteral("logout"));
    logout->setIcon(lineIcon(LineIcon::LogOut, QColor(0x63, 0x66, 0xF1), 16));
    // Signing out is asynchronous and a click handler cannot await it, so the task is handed to
    // detach() with the names of its area and action. The screen changes nothing itself here.
    connect(logout, &QPushButton::clicked, this, [this] {
        detach(_dependencies.auth.logout(), QStringLiteral("auth"), QStringLiteral("home.logout"));
    });
    headerLayout->addWidget(logout);
    layout->addWidget(header);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 24);
    // This stretch and the equal one after the status line share the spare height, which keeps the
    // two labels in the vertical middle.
    body->addStretch(1);
    _welcome->setTextFormat(Qt::PlainText);
    _welcome->setAlignment(Qt::AlignCenter);
    QFont big = _welcome->font();
    big.setPixelSize(24);
    big.setWeight(QFont::DemiBold);
    _welcome->setFont(big);
    body->addWidget(_welcome);
    _connection->setAlignment(Qt::AlignCenter);
    _connection->setObjectName(QStringLiteral("connectionStatus"));
    _connection->setForegroundRole(QPalette::PlaceholderText);
    body->addWidget(_connection);
    body->addStretch(1);
    // The two labels get their parent widget only here, when the body joins the screen's layout.
    // The stretch factor of 1 gives the body the height that header and divider leave.
    layout->addLayout(body, 1);

    connect(&_dependencies.auth, &Notifier::changed, this, &HomeScreen::render);
    connect(&_dependencies.socket, &WebSocketService::statusChanged, this, &HomeScreen::render);
    // The signals report later changes only, so the first contents must be filled in by hand. All
    // three labels exist by now.
    render();
}

HomeScreen::~HomeScreen() = default;

void HomeScreen::render()
{
    const AuthState &auth = _dependencies.auth.state();
    // A missing user, a user without a name and a name of only spaces all end as an empty string
    // and get the greeting without a name; " Ana " is greeted as "Ana".
    const QString name = auth.user ? auth.user->name.value_or(QString()).trimmed() : QString();
    _welcome->setText(name.isEmpty() ? l10n().dashboardWelcomeNoName() : l10n().dashboardWelcome(name));
    // Cleared when there is no user, so the address of an account that signed out does not stay in
    // the header.
    _email->setText(auth.user ? auth.user->email : QString());
    // There are just two texts: every status other than kConnected is shown as disconnected.
    const bool connected = _dependencies.socket.status() == ws_status::kConnected;
    _connection->setText(connected ? l10n().connected() : l10n().disconnected());
}
