#pragma once

#include "core/task_scope.h"
#include "ui/card_page.h"

class AuthNotifier;
class QPushButton;
class StatusText;

// Shown instead of the sign-in form when the stored session could not be checked
// because the cloud did not answer: the session stays on the device, and the user
// retries or signs in with another account.
class SessionRestoreScreen : public CardPage {
    Q_OBJECT
public:
    explicit SessionRestoreScreen(AuthNotifier &auth, QWidget *parent = nullptr);

    QPushButton *retryButton() const { return _retry; }
    QPushButton *otherAccountButton() const { return _otherAccount; }

private:
    QCoro::Task<> retry();
    QCoro::Task<> signInAgain();
    void render();

    AuthNotifier &_auth;
    bool _busy = false;
    StatusText *_detail;
    QPushButton *_retry;
    QPushButton *_otherAccount;
    // Last: its tasks see the screen gone before any other member goes.
    TaskScope _tasks;
};
