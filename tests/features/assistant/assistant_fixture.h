/*
 * Provides an in-process environment for assistant tests: a cloud that answers HTTP from memory,
 * real cryptography, a vault, and the agent and history services wired to them. Requests pass from
 * the services through ApiService to AssistantCloud::answer, which reads and updates plain members
 * that tests may also edit directly. Reported failures and breadcrumbs end up in lists for later
 * checks. AssistantWorld starts with an unlocked vault, so tests that need it locked must lock it
 * themselves.
 */
#pragma once

#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "features/assistant/ai_agent_notifier.h"
#include "features/assistant/ai_history_service.h"
#include "l10n/localization_scope.h"
#include "http_responder.h"
#include "provider_stand_in.h"
#include "test_loop.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

struct RecordedFailure {
    QString message;
    QString operation;
    QVariantMap context;
};

struct AssistantFailures : ErrorSink {
    QList<RecordedFailure> reports;
    void report(const std::exception &failure, const QString &, const QString &operationId,
                const QVariantMap &context) override
    {
        // The message is copied out as text because the exception is only borrowed for the
        // duration of the call.
        reports.append({errorMessage(failure), operationId, context});
    }
    bool has(const QString &operation) const
    {
        return std::any_of(reports.begin(), reports.end(), [&](const RecordedFailure &r) { return r.operation == operation; });
    }
    // Breadcrumbs as "category: message", with their data.
    QList<QPair<QString, QVariantMap>> breadcrumbs;
    void addBreadcrumb(const QString &category, const QString &message, const QVariantMap &data) override
    {
        breadcrumbs.append({category + QStringLiteral(": ") + message, data});
    }
};

// A cloud that keeps the assistant's settings and conversations as the local cloud does,
// with real sealing of the provider configurations for the vault's public key.
struct AssistantCloud {
    HttpResponder server;
    QJsonArray providerSettings;
    QJsonObject preferences{{QStringLiteral("active_provider"), QStringLiteral("openai")}};
    QJsonArray skills;
    QList<QJsonObject> conversations;
    // Keyed by conversation id as text, the same form in which the id appears in the request path.
    QMap<QString, QJsonArray> messages;
    // Any value other than 200 makes the settings request fail with that status; the other routes
    // keep answering normally.
    int settingsStatus = 200;

    AssistantCloud()
    {
        // The handler captures this object's address, so the cloud must stay where it was
        // constructed and not be copied or moved.
        server.handler = [this](const HttpResponder::Request &request) { return answer(request); };
    }

    // Routes are tried from top to bottom and the first match answers, so a new route must come
    // before any broader one that would also match it.
    HttpResponder::Answer answer(const HttpResponder::Request &request)
    {
        const QString target = QString::fromUtf8(request.target);
        const auto json = [](const QJsonObject &object) {
            return HttpResponder::Answer{200, QJsonDocument(object).toJson(QJsonDocument::Compact)};
        };
        if (target == QLatin1String("/api/ai/settings")) {
            if (settingsStatus != 200)
                return HttpResponder::Answer{settingsStatus, R"({"message":"down"})"};
            return json({{QStringLiteral("provider_settings"), providerSettings}});
        }
        if (target == QLatin1String("/api/ai/effective-settings"))
            return json({{QStringLiteral("preferences"), preferences}, {QStringLiteral("skills"), skills}});
        // A write is acknowledged but not applied to the preferences member; tests see it through
        // bodiesTo.
        if (target == QLatin1String("/api/ai/preferences"))
            return json({});
        if (target == QLatin1String("/api/ai/conversations") && request.method == "POST") {
            QJsonObject body = QJsonDocument::fromJson(request.body).object();
            // The id is taken before the append, so the first conversation gets 0 + 1 = 1, which
            // equals the list size reported in the reply.
            body.insert(QStringLiteral("id"), conversations.size() + 1);
            conversations << body;
            return json({{QStringLiteral("id"), conversations.size()}});
        }
        if (target.startsWith(QLatin1String("/api/ai/conversations/latest"))) {
            const QUrlQuery query(target.section(QLatin1Char('?'), 1));
            // Walks backwards so that the most recently created match wins.
            for (auto it = conversations.rbegin(); it != conversations.rend(); ++it) {
                // Only the first query item counts: its name selects the field to compare and its
                // value is matched as text.
                const QString key = query.queryItems().value(0).first;
                if (json::textOf(it->value(key)) == query.queryItems().value(0).second) {
                    const QString id = json::textOf(it->value(QStringLiteral("id")));
                    return json({{QStringLiteral("conversation"), QJsonObject{{QStringLiteral("id"), id.toInt()},
                                                                              {QStringLiteral("model"), it->value(QStringLiteral("model"))}}},
                                 {QStringLiteral("messages"), messages.value(id)}});
                }
            }
            // No match is still a successful answer, with a null conversation.
            return json({{QStringLiteral("conversation"), QJsonValue()}});
        }
        if (target.endsWith(QLatin1String("/messages")) && request.method == "POST") {
            // The leading slash makes field 0 empty, so in "/api/ai/conversations/1/messages"
            // field 4 is the id "1".
            const QString id = target.section(QLatin1Char('/'), 4, 4);
            QJsonObject body = QJsonDocument::fromJson(request.body).object();
            // Indexing creates the list for a conversation without messages, and the count is read
            // before the append, giving ids 100, 101, 102.
            body.insert(QStringLiteral("id"), int(messages[id].size()) + 100);
            messages[id].append(body);
            return json({{QStringLiteral("id"), body.value(QStringLiteral("id"))}});
        }
        // Deletions are acknowledged without removing anything from the stored lists.
        if (request.method == "DELETE")
            return json({});
        return HttpResponder::Answer{404, R"({"message":"Not found."})"};
    }

    // Matches by prefix and ignores the method, so a short prefix also collects the bodies of
    // deeper paths, and requests without a body add empty entries.
    QList<QByteArray> bodiesTo(const QString &prefix) const
    {
        QList<QByteArray> bodies;
        for (const HttpResponder::Request &request : server.requests)
            if (QString::fromUtf8(request.target).startsWith(prefix))
                bodies << request.body;
        return bodies;
    }
};

// Provider stand-ins, the fake cloud, an unlocked vault and the state holder over them.
struct AssistantWorld {
    // Member order matters: the API client needs the cloud's address, and the agent and history
    // need the client, vault and crypto, so each is declared after what it uses and destroyed
    // before it.
    ProviderStandIn openAi;
    ProviderStandIn gemini;
    ProviderStandIn ollama;
    AssistantCloud cloud;
    ApiService api{cloud.server.baseUrl()};
    VaultNotifier vault;
    SodiumCryptoProvider crypto{PasswordHashLimits::interactive()};
    AssistantFailures failures;
    AiAgentNotifier agent{{api, VaultAccess{vault, crypto}, failures, openAi.baseUrl(), gemini.baseUrl()}};
    AiHistoryService history{api, VaultAccess{vault, crypto}};

    AssistantWorld()
    {
        api.setToken(QStringLiteral("token"));
        SodiumCryptoService *service = runTask(crypto.get());
        // Each world gets a fresh random key pair, so data sealed for one world cannot be opened
        // in another.
        vault.unlock(service->randomBoxKeyPair());
    }

    // A stored configuration sealed for this vault, as the web portal stores it.
    void addProvider(const QString &provider, const QJsonObject &secret, std::optional<QString> publicKey = std::nullopt)
    {
        SodiumCryptoService *service = runTask(crypto.get());
        const EncryptedVaultItem sealed = service->encryptVaultItem(secret, publicKey.value_or(*vault.state().publicKey()));
        // Entries are appended and not replaced, so a test that reseals a provider for another key
        // has to clear the list first.
        cloud.providerSettings.append(QJsonObject{{QStringLiteral("provider"), provider},
                                                  {QStringLiteral("api_key_configured"), true},
                                                  {QStringLiteral("encrypted_config"), sealed.encryptedBlob},
                                                  {QStringLiteral("nonce"), sealed.nonce},
                                                  {QStringLiteral("encrypted_key"), sealed.encryptedKey}});
    }

    // One provider configured and active, settings loaded.
    void useProvider(const QString &provider, const QJsonObject &secret)
    {
        // The configuration and the active choice must both be in the cloud before the load, which
        // reads them.
        addProvider(provider, secret);
        cloud.preferences.insert(QStringLiteral("active_provider"), provider);
        runTask(agent.load());
    }
};
