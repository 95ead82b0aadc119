#pragma once

#include "features/terminal/terminal_ai_state.h"
#include "vault/vault_access.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;

// What `loadLatestConversation` gives back.
struct AiConversationHistory {
    QString id;
    std::optional<QString> model;
    QList<AiAgentMessage> messages;
};

// A tab's conversation in the cloud: the record in plain form (its host context passed
// through the secret redaction), each message text sealed for the user's own vault key.
class AiHistoryService {
public:
    AiHistoryService(ApiService &api, VaultAccess vault) : _api(api), _vault(vault) {}

    // The cloud takes a conversation title (the host's label) of at most this many characters.
    static constexpr int kMaxTitleChars = 200;

    // A message made on this device: "<microseconds since the epoch>-<role>" as its id.
    static AiAgentMessage localMessage(const QString &text, const QString &role);

    QCoro::Task<QString> createConversation(Host host, QString model, QString providerId, QString tabId,
                                            std::optional<TerminalAiContext> context, std::optional<QString> sessionId,
                                            std::optional<qint64> workspaceId);
    // Fails with "Unlock your vault before saving AI history." while the vault is locked.
    QCoro::Task<> saveMessage(QString text, QString conversationId, QString role, QString status);
    // None when no query applies or the cloud has none. One message that cannot be opened
    // is kept as a placeholder; the rest of the conversation loads.
    QCoro::Task<std::optional<AiConversationHistory>> loadLatestConversation(Host host, QString tabId,
                                                                             std::optional<QString> sessionId);
    QCoro::Task<> clearConversation(QString conversationId);

    // The query of `loadLatestConversation` ("terminal_session_id", "tab_id" or "host_id"
    // with its value); none when none applies.
    static std::optional<std::pair<QString, QString>> latestQuery(const Host &host, const QString &tabId,
                                                                  const std::optional<QString> &sessionId);
    // Marks the content of a message that could not be opened (the panel shows catalogue text).
    static const QString kUnreadableContent;

private:
    ApiService &_api;
    VaultAccess _vault;
};
