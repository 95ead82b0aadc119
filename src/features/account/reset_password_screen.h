#pragma once

#include "core/task_scope.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

class ApiService;
class CardPage;
class LabeledInput;
class QLabel;
class StatusText;
class QPushButton;
class FittingStack;

// Sets a new account password from the token of a password-reset link.
class ResetPasswordScreen : public QWidget {
    Q_OBJECT
public:
    ResetPasswordScreen(ApiService &api, QString token, QWidget *parent = nullptr);

    LabeledInput *newPasswordInput() const { return _newPassword; }
    LabeledInput *confirmInput() const { return _confirm; }
    QPushButton *submitButton() const { return _submit; }
    StatusText *errorLabel() const { return _error; }
    bool isDone() const { return _done; }

signals:
    // "Go to Login" after a successful reset.
    void finished();

private:
    void submit();
    QCoro::Task<> handleReset();
    void setRevealed(bool revealed);
    void setError(const QString &text);
    void render();

    ApiService &_api;
    const QString _token;
    bool _revealed = false;
    bool _submitting = false;
    bool _done = false;

    CardPage *_page;
    FittingStack *_stages;
    LabeledInput *_newPassword;
    LabeledInput *_confirm;
    StatusText *_error;
    QPushButton *_submit;
    // Last: its tasks see the screen gone before any other member goes.
    TaskScope _tasks;
};
