/*
 * Offers two ways on when a stored session could not be checked: test it again, or log out and use
 * another account. Both buttons start a coroutine in the screen's own task scope, which sets
 * _busy, awaits the auth notifier and clears _busy. The outcome is not returned to the screen; it
 * shows up in the notifier's state, whose changed signal runs render().
 */
#include "features/account/session_restore_screen.h"

#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "features/account/auth_header.h"
#include "ui/status_text.h"
#include "ui/text_button.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SessionRestoreScreen::SessionRestoreScreen(AuthNotifier &auth, QWidget *parent)
    : CardPage(420, parent),
      _auth(auth),
      _detail(new StatusText(StatusText::Error)),
      _retry(new QPushButton),
      _otherAccount(makeTextButton())
{
    setObjectName(QStringLiteral("sessionRestoreScreen"));
    QVBoxLayout *layout = contentLayout();
    auto *header = new AuthHeader(48);
    layout->addWidget(header);
    layout->addSpacing(8);
    auto *title = new QLabel;
    title->setAlignment(Qt::AlignCenter);
    // A copy of the label's font, so the change takes effect only through setFont() below.
    QFont bold = title->font();
    bold.setPixelSize(18);
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    layout->addWidget(title);
    auto *description = new QLabel;
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    description->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(description);
    layout->addWidget(_detail);
    layout->addSpacing(8);
    _retry->setObjectName(QStringLiteral("retrySessionRestore"));
    _retry->setMinimumHeight(40);
    layout->addWidget(_retry);
    _otherAccount->setObjectName(QStringLiteral("signInWithAnotherAccount"));
    layout->addWidget(_otherAccount, 0, Qt::AlignHCenter);

    connect(_retry, &QPushButton::clicked, this,
            [this] { _tasks.start(retry(), QStringLiteral("auth"), QStringLiteral("auth.retrySessionRestore")); });
    connect(_otherAccount, &QPushButton::clicked, this,
            [this] { _tasks.start(signInAgain(), QStringLiteral("auth"), QStringLiteral("auth.logout")); });
    // Keeps the error detail current when the auth state changes outside the two handlers as well.
    connect(&_auth, &Notifier::changed, this, &SessionRestoreScreen::render);
    // title and description are locals, captured as pointers so that later language changes can
    // still reach them.
    followLocale(this, [this, title, description] {
        title->setText(l10n().cloudUnreachableTitle());
        description->setText(l10n().sessionKeptRetryDescription());
        render();
    });
}

void SessionRestoreScreen::render()
{
    // An absent error becomes an empty text, which removes the detail of an earlier attempt.
    _detail->setText(_auth.state().restoreError.value_or(QString()));
    _retry->setText(l10n().retry());
    // One flag disables both buttons, so a retry and a logout cannot be started side by side from
    // here.
    _retry->setEnabled(!_busy);
    _otherAccount->setText(l10n().signInWithAnotherAccount());
    _otherAccount->setEnabled(!_busy);
}

// Ignores any result of the check: a new error arrives through restoreError, which render() reads.
QCoro::Task<> SessionRestoreScreen::retry()
{
    const TaskScope::Guard guard = _tasks.guard();
    _busy = true;
    // Needed on both sides of the await, since _busy is a plain field and changing it notifies
    // nobody.
    render();
    co_await guard(_auth.checkAuth());
    _busy = false;
    render();
}

// Forgets the kept session (and revokes it with the cloud when it answers).
QCoro::Task<> SessionRestoreScreen::signInAgain()
{
    const TaskScope::Guard guard = _tasks.guard();
    _busy = true;
    render();
    co_await guard(_auth.logout());
    _busy = false;
    render();
}
