/*
 * Stores and reloads a tab's conversation through the cloud API, with the vault sealing and
 * opening the message texts. createConversation yields the id that saveMessage and
 * clearConversation put in their paths, so it or loadLatestConversation has to come first. Each
 * message is sealed as a small object with a "content" field, and loading reads that same field
 * back. A locked vault ends saving or loading messages with a StateError, whereas a single damaged
 * message only becomes a placeholder.
 */
#include "features/assistant/ai_history_service.h"

#include "core/failure_kind.h"
#include "cloud/api_service.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "core/secret_redaction.h"
#include "vault/vault_access.h"

#include <chrono>
#include <QJsonArray>
#include <QUrl>

// The leading control character keeps this marker apart from ordinary typed text.
const QString AiHistoryService::kUnreadableContent = QStringLiteral("\x1f" "unreadable");

AiAgentMessage AiHistoryService::localMessage(const QString &text, const QString &role)
{
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // Shared by all calls and not locked, so the distinct ids rely on calls coming from one
    // thread. If the clock reads 1000 twice, the ids start with 1000 and 1001; if it steps back,
    // counting goes on from the last id.
    static qint64 lastMicros = 0;
    // Two messages made in the same microsecond still differ.
    const qint64 id = std::max(micros, lastMicros + 1);
    lastMicros = id;
    return {QString::number(id) + QLatin1Char('-') + role, role, text};
}

// The parameters are taken by value because the coroutine suspends at the request, and references
// to the caller's objects might not last that long.
QCoro::Task<QString> AiHistoryService::createConversation(Host host, QString model, QString providerId, QString tabId,
                                                          std::optional<TerminalAiContext> context,
                                                          std::optional<QString> sessionId,
                                                          std::optional<qint64> workspaceId)
{
    // Stays null when there is no context, and host_context is then sent as null.
    QJsonValue hostContext;
    if (context) {
        QJsonObject redacted = context->toJson();
        // The redaction rewrites the JSON copy in place; the context itself keeps its text.
        for (auto it = redacted.begin(); it != redacted.end(); ++it)
            if (it->isString())
                *it = redactSecrets(it->toString());
        hostContext = redacted;
    }
    // A host id below 1 is sent as null instead of as a number. The label is cut to
    // kMaxTitleChars, so a label of 250 characters gives a title of its first 200.
    const QJsonObject body{{QStringLiteral("host_id"), host.id >= 1 ? QJsonValue(host.id) : QJsonValue()},
                           {QStringLiteral("workspace_id"), json::orNull(workspaceId)},
                           {QStringLiteral("terminal_session_id"), json::orNull(sessionId)},
                           {QStringLiteral("tab_id"), tabId},
                           {QStringLiteral("provider"), providerId},
                           {QStringLiteral("model"), model},
                           {QStringLiteral("title"), host.label.left(kMaxTitleChars)},
                           {QStringLiteral("host_context"), hostContext}};
    const QJsonObject created = co_await _api.post(QStringLiteral("/ai/conversations"), body);
    co_return json::textOf(created.value(QLatin1String("id")));
}

QCoro::Task<> AiHistoryService::saveMessage(QString text, QString conversationId, QString role, QString status)
{
    const QJsonObject item{{QStringLiteral("content"), text}};
    const std::optional<EncryptedVaultItem> sealed = co_await _vault.sealItem(item);
    // Checked before the request is built, so nothing is sent when the text could not be sealed.
    if (!sealed)
        throw StateError(FailureKind::AiHistoryNeedsVaultToSave, QStringLiteral("Unlock your vault before saving AI history."));
    // The blob, nonce and key come from one sealing and belong together: openItem needs all three
    // to read the message again.
    const QJsonObject body{{QStringLiteral("role"), role},
                           {QStringLiteral("encrypted_content"), sealed->encryptedBlob},
                           {QStringLiteral("nonce"), sealed->nonce},
                           {QStringLiteral("encrypted_key"), sealed->encryptedKey},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("token_count"), QJsonValue()}};
    co_await _api.post(QStringLiteral("/ai/conversations/") + conversationId + QStringLiteral("/messages"), body);
}

// Goes from the narrowest match to the widest: session, then tab, then host. An empty session id
// counts as none, so with tab "t1" and host 7 the result is "tab_id" with "t1".
std::optional<std::pair<QString, QString>> AiHistoryService::latestQuery(const Host &host, const QString &tabId,
                                                                         const std::optional<QString> &sessionId)
{
    if (sessionId && !sessionId->isEmpty())
        return std::pair(QStringLiteral("terminal_session_id"), *sessionId);
    if (!tabId.isEmpty())
        return std::pair(QStringLiteral("tab_id"), tabId);
    if (host.id > 0)
        return std::pair(QStringLiteral("host_id"), QString::number(host.id));
    return std::nullopt;
}

QCoro::Task<std::optional<AiConversationHistory>> AiHistoryService::loadLatestConversation(
    Host host, QString tabId, std::optional<QString> sessionId)
{
    const auto query = latestQuery(host, tabId, sessionId);
    if (!query)
        co_return std::nullopt;
    // Encoding the value keeps characters such as & or = in an id from splitting the query. The
    // encoded form is plain ASCII, so reading it as Latin-1 loses nothing.
    const QJsonObject answer = co_await _api.get(QStringLiteral("/ai/conversations/latest?") + query->first
                                                 + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(query->second)));
    const QJsonValue conversation = answer.value(QLatin1String("conversation"));
    if (!conversation.isObject())
        co_return std::nullopt;
    AiConversationHistory history;
    history.id = json::textOf(conversation.toObject().value(QLatin1String("id")));
    const QJsonValue model = conversation.toObject().value(QLatin1String("model"));
    if (model.isString())
        history.model = model.toString();
    const QJsonValue messages = answer.value(QLatin1String("messages"));
    if (messages.isArray()) {
        // Runs before the loop, so a locked vault fails the load even when the message list is
        // empty.
        if (!_vault.unlocked())
            throw StateError(FailureKind::AiHistoryNeedsVaultToLoad, QStringLiteral("Unlock your vault before loading AI history."));
        for (const QJsonValue &item : messages.toArray()) {
            if (!item.isObject())
                continue;
            const QJsonObject message = item.toObject();
            const std::optional<QString> blob = json::textOrNone(message, QStringLiteral("encrypted_content"));
            const std::optional<QString> nonce = json::textOrNone(message, QStringLiteral("nonce"));
            const std::optional<QString> key = json::textOrNone(message, QStringLiteral("encrypted_key"));
            // A message without all three parts is left out entirely; the placeholder is only for
            // messages whose opening fails.
            if (!blob || !nonce || !key)
                continue;
            QString content;
            try {
                const std::optional<QJsonObject> opened = co_await _vault.openItem(*blob, *key, *nonce);
                // Getting nothing back is treated as a locked vault, not as damage, and ends the
                // load even after earlier messages were opened.
                if (!opened)
                    throw StateError(FailureKind::AiHistoryNeedsVaultToLoad, QStringLiteral("Unlock your vault before loading AI history."));
                content = opened->value(QLatin1String("content")).toString();
            } catch (const StateError &) {
                // Has to stand before the general handler, so that a locked vault reaches the
                // caller instead of turning the messages into placeholders.
                throw;
            } catch (const std::exception &) {
                // One damaged message does not hide the rest of the conversation.
                content = kUnreadableContent;
            }
            // A role that is absent or not text falls back to "assistant".
            const QJsonValue role = message.value(QLatin1String("role"));
            history.messages << AiAgentMessage{json::textOf(message.value(QLatin1String("id"))),
                                               role.isString() ? role.toString() : QStringLiteral("assistant"), content};
        }
    }
    co_return history;
}

QCoro::Task<> AiHistoryService::clearConversation(QString conversationId)
{
    co_await _api.del(QStringLiteral("/ai/conversations/") + conversationId);
}
