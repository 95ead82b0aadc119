#pragma once

#include "inventory/host.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The approval mode of one tab's assistant, in menu order.
enum class AiAccessMode { askForApproval, approveForMe, fullAccess };

namespace ai_access_mode {
// "ask_for_approval", "approve_for_me", "full_access".
QString wireValue(AiAccessMode mode);
// askForApproval for any other text.
AiAccessMode fromValue(const QString &value);
// "Ask for approval", "Approve for me", "Full access" (the same in every language).
QString label(AiAccessMode mode);
} // namespace ai_access_mode

// One message of a tab's conversation.
struct AiAgentMessage {
    QString id;
    QString role; // "user" or "assistant"
    QString content;

    bool operator==(const AiAgentMessage &) const = default;
};

// What the assistant may know of a tab's environment; built once, when the panel first opens.
struct TerminalAiContext {
    std::optional<qint64> hostId;
    QString hostLabel;
    QString hostname;
    int port = 22;
    QString username;
    QString connectionType;
    QString terminalType = QStringLiteral("ssh");
    std::optional<QString> remoteOs;
    std::optional<QString> remoteOsVersion;
    bool isTeamHost = false;
    std::optional<QString> projectName;
    QString tabId;
    std::optional<QString> terminalSessionId;
    std::optional<qint64> workspaceId;

    static TerminalAiContext fromHost(const Host &host, const QString &tabId, const QString &connectionType,
                                      const std::optional<QString> &sessionId, std::optional<qint64> workspaceId);
    // The fourteen keys in table order; absent values are null.
    QJsonObject toJson() const;
    // Tells the model which environment it answers for.
    QString toSystemPrompt() const;
    // Remote OS and version, each trimmed and only when not blank, joined by one space.
    QString osText() const;

    bool operator==(const TerminalAiContext &) const = default;
};

// A tab's assistant state; changed only through the tabs holder's setters.
struct TerminalAiState {
    bool panelOpen = false;
    std::optional<QString> conversationId;
    AiAccessMode accessMode = AiAccessMode::askForApproval;
    std::optional<QString> selectedModel;
    std::optional<TerminalAiContext> terminalContext;
    QList<AiAgentMessage> messages;

    bool operator==(const TerminalAiState &) const = default;
};
