#pragma once

#include "app/app_container.h"
#include "cloud/api_service.h"
#include "cloud/web_socket_service.h"
#include "cloud_process.h"
#include "core/task_scope.h"
#include "features/projects/projects_panel.h"
#include "inventory/server_event_router.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "project_portal.h"
#include "recording_url_launcher.h"
#include "session/auth_notifier.h"
#include "test_loop.h"
#include "ui/record_list_model.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

// One person's app instance on a shared local cloud: a container of its own (preferences,
// secure store, vault key pair, event socket), registered, signed in and with a vault.
// Owners and members of the team tests are two of these.
struct TeamApp {
    static constexpr int kPatienceMs = 20000;
    static inline const QString kSecret = QStringLiteral("team-app-secret");

    TeamApp(CloudProcess &cloud, const QString &name, const QString &email) : email(email)
    {
        container = std::make_unique<AppContainer>(AppDependencies{
            cloud.apiUrl(), std::make_unique<MemoryPreferenceStore>(), std::make_unique<MemorySecureStore>(),
            PasswordHashLimits::interactive(), std::unique_ptr<UrlLauncher>(browser)});
        AuthNotifier &auth = container->authProvider();
        runTask(auth.requestRegistrationCode(name, email, kSecret));
        runTask(auth.registerAccount(name, email, kSecret, cloud.waitForMailedCode(email, "registration code")));
        SodiumCryptoService *crypto = runTask(container->sodiumCryptoProvider().get());
        CreatedVault created = runTask(crypto->createVault(kSecret));
        runTask(api().put("/auth/vault", created.payload.toJson()));
        container->vaultProvider().unlock(std::move(created.keyPair));
        runTask(auth.checkAuth());
        container->serverEventRouterProvider().attach();
        EXPECT_TRUE(waitUntil([&] { return container->wsServiceProvider().status() == ws_status::kConnected; }, kPatienceMs));
    }

    ApiService &api() { return container->apiServiceProvider(); }
    SodiumCryptoService &crypto() { return *runTask(container->sodiumCryptoProvider().get()); }
    // The vault's public key, which the app seals this person's own records for.
    QString vaultKey() { return container->vaultProvider().state().keyPair->publicKeyBase64(); }

    // The projects view as the content panel builds it.
    ProjectsPanel *openPanel()
    {
        frame = std::make_unique<QWidget>();
        frame->resize(1100, 700);
        auto *panel = static_cast<ProjectsPanel *>(container->features().makePanel(
            "projects", {frame.get(), tasks, nullptr, [this](bool open) { detailOpen = open; }}));
        panel->setParent(frame.get());
        panel->resize(frame->size());
        frame->show();
        return panel;
    }

    QString email;
    // Owned by the container.
    RecordingUrlLauncher *browser = new RecordingUrlLauncher;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<QWidget> frame;
    TaskScope tasks;
    bool detailOpen = false;
};

// The owner's project with the member in it, joined through the web pages as people do.
struct TeamProject {
    qint64 id = 0;
    // The member's record as the owner's app reads it (GET .../members).
    QJsonObject member;

    static TeamProject make(TeamApp &owner, TeamApp &member, const QString &name)
    {
        TeamProject project;
        project.id = runTask(owner.api().post("/projects", QJsonObject{{"name", name}})).value("id").toInteger();
        ProjectPortal(owner.api()).invite(project.id, member.email);
        const QJsonArray invitations = runTask(member.api().getList("/projects/invitations"));
        EXPECT_EQ(invitations.size(), 1);
        ProjectPortal(member.api()).accept(invitations.at(0).toObject().value("id").toInteger());
        const QJsonArray members = runTask(owner.api().getList(QStringLiteral("/projects/%1/members").arg(project.id)));
        for (const QJsonValue &entry : members)
            if (entry.toObject().value("user_email").toString() == member.email)
                project.member = entry.toObject();
        return project;
    }
};

// What the widgets of the team tests show, found the way a person sees them.
namespace team_ui {

// The texts of the labels the root shows and of the rows its record lists draw.
inline QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            texts.append(label->text());
    for (const QAbstractItemView *view : root->findChildren<QAbstractItemView *>())
        if (auto *rows = qobject_cast<const RecordListModel *>(view->model()); rows && view->isVisibleTo(root))
            for (int row = 0; row < rows->rowCount(); ++row)
                texts += rows->index(row).data(RecordListModel::TextsRole).toStringList();
    return texts;
}

inline bool shows(QWidget *root, const QString &text)
{
    return labelTexts(root).contains(text);
}

// The visible dialog of that object name (any when empty) that shows `text` (any when
// empty), newest last; waits for it.
inline QDialog *waitForDialog(const QString &name = {}, const QString &text = {}, int timeoutMs = kWaitMs)
{
    QDialog *found = nullptr;
    waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(widget);
            if (dialog && dialog->isVisible() && (name.isEmpty() || dialog->objectName() == name)
                && (text.isEmpty() || shows(dialog, text)))
                found = dialog;
        }
        return found != nullptr;
    }, timeoutMs);
    return found;
}

// The child of that name the root shows now (views it left may still await deletion).
template <typename T>
T *visibleChild(QWidget *root, const QString &name)
{
    for (T *child : root->findChildren<T *>(name))
        if (child->isVisibleTo(root))
            return child;
    return nullptr;
}

inline void closeDialogs()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog *>(widget))
            widget->close();
}

} // namespace team_ui
