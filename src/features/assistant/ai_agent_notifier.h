#pragma once

#include "core/notifier.h"
#include "core/task_scope.h"
#include "features/assistant/ai_effective_settings.h"
#include "features/assistant/provider_http_client.h"
#include "features/terminal/terminal_ai_state.h"
#include "vault/vault_access.h"

#include <QMap>
#include <optional>

class ApiService;
class ErrorSink;
class QNetworkAccessManager;

struct AiAgentState {
    bool loading = false;
    AiProviderType activeProvider = AiProviderType::gemini;
    QMap<AiProviderType, AiProviderConfig> configs = blankConfigs();
    AiAgentPreferences preferences;
    QList<AiAgentSkill> skills;
    AiAgentLimits limits;

    const AiProviderConfig &activeConfig() const { return *configs.find(activeProvider); }
    QList<AiAgentSkill> runnablePromptSkills() const;
    static QMap<AiProviderType, AiProviderConfig> blankConfigs();
};

// The assistant's settings for the whole app, and the requests to the model providers.
class AiAgentNotifier : public StateNotifier<AiAgentState> {
    Q_OBJECT
public:
    struct Dependencies {
        ApiService &api;
        VaultAccess vault;
        ErrorSink &errors;
        // Scheme and host of the two public services (build settings).
        QString openAiUrl;
        QString geminiUrl;
    };

    explicit AiAgentNotifier(Dependencies dependencies, QObject *parent = nullptr);
    ~AiAgentNotifier() override;

    // Reads the settings and opens each provider's sealed configuration; never fails. Of
    // overlapping loads only the last one begun sets the state.
    QCoro::Task<> load();
    // Sign-out: the opened keys and the account's settings go; a load still running is dropped.
    void clear();
    // Sends one prompt to the active provider; the reply text, possibly empty. Everything
    // that leaves passes the secret redaction first.
    QCoro::Task<QString> sendMessage(QList<AiAgentMessage> history, QString chosenModel, QString prompt,
                                     std::optional<TerminalAiContext> context,
                                     ProviderHttpClient::Progress progress = {});
    // The chat models of the active provider; the provider default when none can be read.
    QCoro::Task<QStringList> loadModelsForActiveProvider();

    static QString effectiveModel(const AiProviderConfig &config, const QString &chosen);
    static int compareGeminiModels(const QString &a, const QString &b);

private:
    QCoro::Task<> runLoad(quint64 generation);
    QCoro::Task<QString> sendOpenAi(AiProviderConfig config, QString model, QList<AiAgentMessage> history,
                                    QString prompt, std::optional<TerminalAiContext> context,
                                    ProviderHttpClient::Progress progress);
    QCoro::Task<QString> sendGemini(AiProviderConfig config, QString model, QString prompt,
                                    std::optional<TerminalAiContext> context, ProviderHttpClient::Progress progress);
    QCoro::Task<QString> sendOllama(AiProviderConfig config, QString model, QString prompt,
                                    std::optional<TerminalAiContext> context, ProviderHttpClient::Progress progress);
    void report(const std::exception &failure, const QString &operation, const QVariantMap &context = {});

    Dependencies _d;
    QNetworkAccessManager *_network;
    ProviderHttpClient _http;
    quint64 _loadGeneration = 0;
    TaskScope _tasks;
};
