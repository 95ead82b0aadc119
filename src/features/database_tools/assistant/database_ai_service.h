#pragma once

#include "features/assistant/ai_provider_config.h"
#include "features/database_services/profiles/database_profile.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

struct DatabaseAiMessage {
    QString role; // "user" or "assistant"
    QString content;
    bool operator==(const DatabaseAiMessage &) const = default;
};

// What a question is asked about: the engine, the schema outline, the editor's text and
// the latest result's summary.
struct DatabaseAiContext {
    DatabaseEngine engine = DatabaseEngine::mysql;
    QString schema;
    QString editorSql;
    QString resultContext;

    QString toSystemPrompt() const;
};

// The database assistant's own provider client. Every call is independent; nothing it
// answers is ever run. Keys travel only in headers (Gemini's in x-goog-api-key), and only
// over https or to this machine; no shown failure carries an address.
class DatabaseAiService {
public:
    static constexpr int kHistoryLimit = 12;
    static constexpr int kChatTimeoutMs = 60000;
    static constexpr int kOllamaTimeoutMs = 90000;

    // The Gemini and OpenAI base addresses (settings; Ollama's comes from its config).
    DatabaseAiService(QString geminiUrl, QString openAiUrl);

    QCoro::Task<QString> send(AiProviderConfig config, DatabaseAiContext context, QList<DatabaseAiMessage> history,
                              QString question);
    // Ends the requests in flight.
    void close();

    // The SQL of an answer: its first fenced block, or the whole answer when it starts like
    // a statement; none otherwise.
    static std::optional<QString> extractSql(const QString &answer);

private:
    QCoro::Task<QString> gemini(AiProviderConfig config, QString prompt);
    QCoro::Task<QString> openAi(AiProviderConfig config, QString system, QList<DatabaseAiMessage> history,
                                QString question);
    QCoro::Task<QString> ollama(AiProviderConfig config, QString prompt);

    QString _geminiUrl;
    QString _openAiUrl;
    std::unique_ptr<QNetworkAccessManager> _network;
};
