#pragma once

#include "core/task_scope.h"
#include "features/assistant/ai_provider_config.h"
#include "features/assistant/assistant_dependencies.h"
#include "features/assistant/panel_colors.h"
#include "features/assistant/slash_command.h"
#include "features/terminal/assistant_slot.h"
#include "features/terminal/terminal_tab.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class Composer;
class MessageBubble;
class LineClampedLabel;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The assistant's chat panel for one terminal tab. Everything that outlives it
// (messages, conversation id, model, access mode, context) is in the tab's assistant
// state and changes only through the tabs holder's setters; the panel keeps a copy of
// the messages in step with it.
class AiAgentPanel : public QWidget {
    Q_OBJECT
public:
    AiAgentPanel(AssistantDependencies dependencies, AssistantPanelRequest request, QWidget *parent = nullptr);
    ~AiAgentPanel() override;

    // What the body shows: "setup", "unlock", "reconnect", "empty" or "conversation".
    QString bodyName() const;
    Composer *composer() const { return _composer; }
    QString errorText() const;
    bool sending() const { return _sending; }
    QStringList models() const { return _models; }
    QList<MessageBubble *> bubbles() const;
    // The note under the conversation after an insert (first line only, ...).
    QString noticeText() const;

    QCoro::Task<> send();
    QCoro::Task<> runSlashCommand(QString command);
    QCoro::Task<> insertCommand(QString command);
    QCoro::Task<> clearHistory();
    // The model to use for this tab now.
    QString selectedModel() const;
    QString buildAgentPrompt(const QString &request) const;

    static QString settingsUrl(const QString &address);

protected:
    void changeEvent(QEvent *event) override;

private:
    const TerminalTab *tab() const;
    QCoro::Task<> start();
    void applyDefaultAccessMode();
    QCoro::Task<> loadHistory();
    QCoro::Task<> loadModels();
    QCoro::Task<> sendPrompt(QString shown, QString request, bool includeTerminalContext);
    QCoro::Task<> sendSlashCommand(SlashCommand command);
    QCoro::Task<> runSlashCommandWorkflow(SlashCommand command, QStringList commands);
    QCoro::Task<> showSettings();
    QVariantMap sentryContext(const QVariantMap &extra = {}) const;
    bool mayManageSettings() const;
    bool isStaleGeminiModel(const QString &model) const;
    void appendMessage(const AiAgentMessage &message);
    void rebuildBubbles();
    void followTheme();
    void onTabsChanged();
    void onAgentChanged();
    void onVaultChanged();
    void render();
    void scrollLater();
    void buildLayout();
    void setError(const std::optional<QString> &error);

    AssistantDependencies _d;
    AssistantPanelRequest _request;
    PanelColors _colors;
    QList<AiAgentMessage> _messages;
    QStringList _models;
    bool _loadingModels = false;
    bool _loadingHistory = false;
    bool _sending = false;
    std::optional<QString> _error;
    std::optional<AiProviderType> _lastProvider;
    // The model saved with the active provider when the models were last chosen from.
    QString _lastSavedModel;
    // The model the panel put into the tab itself (not the user's pick): a later saved
    // model replaces it.
    std::optional<QString> _filledModel;
    bool _vaultWasUnlocked = false;

    QToolButton *_settings = nullptr;
    QStackedWidget *_body = nullptr;
    QLabel *_setupText = nullptr;
    QLabel *_keyTitle = nullptr;
    QLabel *_keyText = nullptr;
    QScrollArea *_scroll = nullptr;
    QVBoxLayout *_bubbles = nullptr;
    QPointer<MessageBubble> _streaming;
    LineClampedLabel *_errorLine = nullptr;
    QLabel *_notice = nullptr;
    Composer *_composer = nullptr;
    // Last: its tasks see the panel gone before any other member goes.
    TaskScope _tasks;
};
