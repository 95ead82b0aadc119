/*
 * Gives each test an app container with in-memory stores, a recording browser launcher and its own
 * HTTP responder, and puts a login screen on top. A request from the screen reaches `cloud`, whose
 * handler calls answer(), and that looks the path up in `replies` when the request arrives. A
 * reply therefore has to be in the map first, and it keeps serving until it is replaced. What was
 * sent stays in `cloud.requests` for the checks.
 */
#pragma once

// The sign-in screen on a container whose cloud is a local responder answering by
// path from `replies`.

#include "features/account/login_screen.h"

#include "app/app_container.h"
#include "app/screen_dependencies.h"
#include "http_responder.h"
#include "key_input.h"
#include "l10n/localization_scope.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "session/auth_notifier.h"
#include "cloud/runtime_config_notifier.h"
#include "recording_url_launcher.h"
#include "features/account/password_reset_form.h"
#include "features/account/register_code_form.h"
#include "features/account/sign_in_form.h"
#include "features/account/sso_form.h"
#include "features/account/two_factor_form.h"
#include "cloud/web_socket_service.h"
#include "screenshot.h"
#include "test_loop.h"
#include "config/theme.h"
#include "ui/install_theme.h"
#include "features/account/code_entry_row.h"
#include "ui/labeled_input.h"
#include "ui/status_text.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

inline QJsonObject bodyOf(const HttpResponder::Request &request)
{
    // A body that is not a JSON object gives an empty object, so a bad request shows up as missing
    // values.
    return QJsonDocument::fromJson(request.body).object();
}

inline QByteArray userReply()
{
    // The account is the same whatever address was typed.
    return R"({"token":"t-1","user":{"id":7,"email":"ada@example.com","name":"Ada"}})";
}

class LoginScreenTest : public ::testing::Test {
protected:
    LoginScreenTest()
    {
        cloud.handler = [this](const HttpResponder::Request &request) { return answer(request); };
        AppDependencies dependencies;
        dependencies.apiUrl = cloud.baseUrl();
        dependencies.preferences = std::make_unique<MemoryPreferenceStore>();
        dependencies.secureStore = std::make_unique<MemorySecureStore>();
        auto launcher = std::make_unique<RecordingUrlLauncher>();
        // The container takes ownership of the launcher below; this plain pointer is valid only as
        // long as the container lives.
        browser = launcher.get();
        dependencies.urlLauncher = std::move(launcher);
        container = std::make_unique<AppContainer>(std::move(dependencies));
        reopen();
    }

    // A fresh screen, as the root makes one on arrival.
    void reopen()
    {
        // The old screen goes before the new one is built, so the two never share the container.
        screen.reset();
        screen = std::make_unique<LoginScreen>(loginScreenDependencies(*container));
        activate(screen.get());
        processEvents();
    }

    ~LoginScreenTest() override
    {
        // A completed sign-in starts the event socket; let its attempt end first.
        WebSocketService &socket = container->wsServiceProvider();
        waitUntil([&] { return socket.status() != ws_status::kConnecting; });
        socket.disconnect();
        screen.reset();
        processEvents();
    }

    // Answers by path; tests put replies into `replies` (404 for the rest).
    HttpResponder::Answer answer(const HttpResponder::Request &request)
    {
        QByteArray path = request.target;
        // "/api/auth/login" is looked up as "/auth/login".
        path.replace("/api", "");
        if (replies.contains(path))
            return replies.value(path);
        return {404, R"({"error":"Not found"})"};
    }

    QList<QByteArray> paths() const
    {
        QList<QByteArray> all;
        for (const auto &request : cloud.requests)
            all << request.target.mid(4);
        return all;
    }

    bool idle() const { return !screen->busy(); }

    SignInForm &signIn() const { return *screen->signInForm(); }

    // Members are destroyed in reverse order: screen first, then container, and the responder
    // last.
    HttpResponder cloud;
    QMap<QByteArray, HttpResponder::Answer> replies;
    RecordingUrlLauncher *browser = nullptr;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<LoginScreen> screen;
};
