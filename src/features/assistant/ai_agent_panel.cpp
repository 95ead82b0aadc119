/*
 * Shows the assistant's conversation for one terminal tab and runs typed prompts, slash commands
 * and command insertions as asynchronous tasks. Typed text and slash commands end in sendPrompt,
 * which updates the bubbles and the tab's state, stores the messages when memory is on, and awaits
 * the provider's reply. _messages mirrors the tab's message list; the panel appends to its own
 * copy before the tab's, so its own additions are not taken for new ones when the tab notifier
 * fires. State changes lead to render, which picks the page and refreshes the composer. Startup
 * loads the settings first, because access mode, history and models are read from them.
 */
#include "features/assistant/ai_agent_panel.h"

#include "cloud/runtime_config_notifier.h"
#include "cloud/web_portal_service.h"
#include "core/async.h"
#include "core/error_sink.h"
#include "features/assistant/agent_prompt.h"
#include "features/assistant/ai_agent_notifier.h"
#include "features/assistant/ai_history_service.h"
#include "features/assistant/composer.h"
#include "features/assistant/diagnostic_approval_dialog.h"
#include "features/assistant/dialog_backdrop.h"
#include "features/assistant/message_bubble.h"
#include "inventory/company_access_notifier.h"
#include "features/assistant/message_parts.h"
#include "features/terminal/tabs_notifier.h"
#include "features/terminal/terminal_context_registry.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_outcome.h"
#include "ui/line_clamped_label.h"
#include "ui/line_icons.h"
#include "vault/vault_notifier.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

namespace {

const QString kPanelArea = QStringLiteral("ai_agent");

// The values are indexes into _body, so their order must match the order in which buildLayout adds
// the pages. Moving one without the other makes render show the wrong page.
enum BodyPage { SetupPage, KeyPage, EmptyPage, ConversationPage };

// The button is made without a parent; adding it to the header's layout gives it one, and with
// that an owner.
QToolButton *headerButton(const QString &name, LineIcon icon, const QColor &color)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(lineIcon(icon, color, 16));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Plain text format keeps provider labels and translated strings from being read as rich text.
QLabel *panelLabel(const QString &name, const QString &style)
{
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(style);
    return label;
}

} // namespace

// The messages and the comparison baselines are taken before the signals are connected, so the
// first notifications are measured against the state the panel opened with. The start task comes
// last, when the widgets it renders into exist.
AiAgentPanel::AiAgentPanel(AssistantDependencies dependencies, AssistantPanelRequest request, QWidget *parent)
    : QWidget(parent), _d(dependencies), _request(std::move(request)), _colors(PanelColors::of(palette()))
{
    setObjectName(QStringLiteral("aiAgentPanel"));
    if (const TerminalTab *current = tab())
        _messages = current->aiState.messages;
    _lastProvider = _d.agent.state().activeProvider;
    _lastSavedModel = _d.agent.state().activeConfig().effectiveModel();
    // With the vault already open this starts as true, so onVaultChanged waits for a real change
    // from locked to unlocked before it loads the settings again.
    _vaultWasUnlocked = _d.vault.state().isUnlocked();
    buildLayout();
    connect(&_d.tabs, &Notifier::changed, this, &AiAgentPanel::onTabsChanged);
    connect(&_d.agent, &Notifier::changed, this, &AiAgentPanel::onAgentChanged);
    connect(&_d.vault, &Notifier::changed, this, &AiAgentPanel::onVaultChanged);
    connect(&_d.auth, &Notifier::changed, this, &AiAgentPanel::render);
    connect(&_d.companyAccess, &Notifier::changed, this, &AiAgentPanel::render);
    rebuildBubbles();
    render();
    _tasks.start(start(), kPanelArea, QStringLiteral("aiAgentPanel.start"));
}

AiAgentPanel::~AiAgentPanel() = default;

// Looks the tab up afresh on each call and gives null when the tabs state holds none with this id.
// Code that suspends should not keep the pointer across a co_await: the tab may change or close
// meanwhile, which is why the longer tasks copy it or look it up again.
const TerminalTab *AiAgentPanel::tab() const
{
    return _d.tabs.state().tab(_request.tabId);
}

void AiAgentPanel::buildLayout()
{
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("#aiAgentPanel { background: %1; }").arg(_colors.background().name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("aiAgentHeader"));
    header->setFixedHeight(40);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 6, 0);
    auto *icon = new QLabel;
    icon->setPixmap(lineIcon(LineIcon::Sparkles, _colors.accent(), 16).pixmap(16, 16));
    row->addWidget(icon);
    auto *title = new QLabel;
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(_colors.text().name()));
    row->addWidget(title, 1);
    QToolButton *clear = headerButton(QStringLiteral("clearHistory"), LineIcon::Trash, _colors.muted());
    // Tasks begun through _tasks belong to the panel, and failures are filed under the given area
    // and operation name.
    connect(clear, &QToolButton::clicked, this,
            [this] { _tasks.start(clearHistory(), kPanelArea, QStringLiteral("aiAgentPanel.clearHistory")); });
    row->addWidget(clear);
    _settings = headerButton(QStringLiteral("aiAgentSettings"), LineIcon::Settings, _colors.muted());
    connect(_settings, &QToolButton::clicked, this,
            [this] { _tasks.start(showSettings(), kPanelArea, QStringLiteral("aiAgentPanel.openSettings")); });
    row->addWidget(_settings);
    QToolButton *hide = headerButton(QStringLiteral("hideAiAgent"), LineIcon::Close, _colors.muted());
    // Hiding is a change of the tab's state, not of this widget; whoever shows the panel reacts to
    // that state.
    connect(hide, &QToolButton::clicked, this, [this] { _d.tabs.setAiPanelOpen(_request.tabId, false); });
    row->addWidget(hide);
    column->addWidget(header);
    auto *rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(_colors.border().name()));
    column->addWidget(rule);

    _body = new QStackedWidget;
    const QString titleStyle = QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(_colors.text().name());
    const QString textStyle = QStringLiteral("color: %1;").arg(_colors.muted().name());
    // The stretches of 1 and 2 split the free height so the text sits above the middle: 300 spare
    // pixels become 100 above and 200 below.
    const auto statePage = [&](QLabel *heading, QLabel *text) {
        auto *page = new QWidget;
        auto *pageColumn = new QVBoxLayout(page);
        pageColumn->setContentsMargins(28, 0, 28, 0);
        pageColumn->addStretch(1);
        pageColumn->addWidget(heading);
        pageColumn->addWidget(text);
        pageColumn->addStretch(2);
        return page;
    };
    QLabel *setupTitle = panelLabel(QStringLiteral("setupTitle"), titleStyle);
    _setupText = panelLabel(QStringLiteral("setupText"), textStyle);
    _body->addWidget(statePage(setupTitle, _setupText));
    _keyTitle = panelLabel(QStringLiteral("keyTitle"), titleStyle);
    _keyText = panelLabel(QStringLiteral("keyText"), textStyle);
    _body->addWidget(statePage(_keyTitle, _keyText));
    QLabel *emptyTitle = panelLabel(QStringLiteral("emptyTitle"), titleStyle);
    emptyTitle->setText(l10n().aiEmptyTitle());
    QLabel *emptyText = panelLabel(QStringLiteral("emptyText"), textStyle);
    emptyText->setText(l10n().aiEmptyText());
    _body->addWidget(statePage(emptyTitle, emptyText));
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("conversation"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("conversationList"));
    list->setStyleSheet(QStringLiteral("#conversationList { background: %1; }").arg(_colors.background().name()));
    _bubbles = new QVBoxLayout(list);
    _bubbles->setContentsMargins(12, 12, 12, 12);
    _bubbles->setSpacing(10);
    // This stretch stays the last item of the layout and pushes the bubbles to the top. Insertions
    // at count() - 1 and the loop in rebuildBubbles both rely on it being there.
    _bubbles->addStretch(1);
    _scroll->setWidget(list);
    _body->addWidget(_scroll);
    column->addWidget(_body, 1);

    _errorLine = new LineClampedLabel(2);
    _errorLine->setObjectName(QStringLiteral("aiAgentError"));
    _errorLine->setContentsMargins(12, 4, 12, 0);
    _errorLine->setStyleSheet(QStringLiteral("color: %1;").arg(_colors.danger().name()));
    column->addWidget(_errorLine);
    _notice = new QLabel;
    _notice->setObjectName(QStringLiteral("aiAgentNotice"));
    _notice->setTextFormat(Qt::PlainText);
    _notice->setWordWrap(true);
    _notice->setContentsMargins(12, 4, 12, 0);
    _notice->setStyleSheet(QStringLiteral("color: %1;").arg(_colors.muted().name()));
    _notice->hide();
    column->addWidget(_notice);

    _composer = new Composer(_colors);
    // The composer only reports what the user asked for. Text is read by send, while the mode and
    // model go into the tab's state and come back to the composer through render and setView.
    connect(_composer, &Composer::sendRequested, this,
            [this] { _tasks.start(send(), kPanelArea, QStringLiteral("aiAgent.sendPrompt")); });
    connect(_composer, &Composer::slashCommandPicked, this, [this](const QString &command) {
        // A picked command is run from the signal's argument, so the typed beginning of it can be
        // cleared before the task starts.
        _composer->clearText();
        _tasks.start(runSlashCommand(command), kPanelArea, QStringLiteral("aiAgent.runDiagnosticCommands"));
    });
    connect(_composer, &Composer::accessModeChosen, this,
            [this](AiAccessMode mode) { _d.tabs.setAiAccessMode(_request.tabId, mode); });
    connect(_composer, &Composer::modelChosen, this,
            [this](const QString &model) { _d.tabs.setAiSelectedModel(_request.tabId, model); });
    column->addWidget(_composer);

    // Texts that depend on state, such as the setup and key pages, are set by render, so the
    // locale callback ends with a call to it.
    followLocale(this, [this, title, clear, hide, setupTitle] {
        title->setText(l10n().aiAgent());
        clear->setToolTip(l10n().clearMessageHistory());
        _settings->setToolTip(l10n().aiAgentSettings());
        hide->setToolTip(l10n().hideAiAgent());
        setupTitle->setText(l10n().setUpAiAgent());
        render();
    });
}

// The order matters: the default access mode and the memory switch are read from the loaded
// preferences, and a restored conversation hands its model to the tab before loadModels decides
// whether the tab's choice can stay.
QCoro::Task<> AiAgentPanel::start()
{
    const TaskScope::Guard guard = _tasks.guard();
    // A zero delay gives control back to the event loop, so loading begins after the constructor
    // has returned.
    co_await guard(QCoro::sleepFor(std::chrono::milliseconds(0)));
    co_await guard(_d.agent.load());
    applyDefaultAccessMode();
    co_await guard(loadHistory());
    co_await loadModels();
}

// Applies the preferred mode to an untouched tab only. A conversation id, a message or a mode
// other than askForApproval means the tab already has a history or a choice of its own, which the
// default must not override.
void AiAgentPanel::applyDefaultAccessMode()
{
    const TerminalTab *current = tab();
    if (!current || current->aiState.conversationId || !current->aiState.messages.isEmpty()
        || current->aiState.accessMode != AiAccessMode::askForApproval)
        return;
    const AiAccessMode mode = ai_access_mode::fromValue(_d.agent.state().preferences.defaultPermissionMode);
    if (mode != AiAccessMode::askForApproval)
        _d.tabs.setAiAccessMode(_request.tabId, mode);
}

// Gathers the tab's identifiers and host facts for error reports and breadcrumbs. Without a tab
// only the extra entries remain.
QVariantMap AiAgentPanel::sentryContext(const QVariantMap &extra) const
{
    QVariantMap context;
    if (const TerminalTab *current = tab()) {
        context.insert(QStringLiteral("tab_id"), current->tabId);
        // A tab without a workspace still gets the key, with an invalid QVariant as its value, so
        // the set of keys does not vary between tabs.
        context.insert(QStringLiteral("workspace_id"), current->workspaceId ? QVariant(*current->workspaceId) : QVariant());
        context.insert(QStringLiteral("terminal_session_id"), current->sessionId.value_or(QString()));
        context.insert(QStringLiteral("host_id"), current->host.id);
        context.insert(QStringLiteral("host_label"), current->host.label);
        context.insert(QStringLiteral("host_port"), current->host.port);
        context.insert(QStringLiteral("host_remote_os"), current->host.remoteOs.value_or(QString()));
        context.insert(QStringLiteral("host_is_team"), current->host.isTeamHost);
        context.insert(QStringLiteral("host_is_private"), current->host.network == QStringLiteral("private"));
    }
    // Inserted last, so an extra entry replaces a tab entry of the same key.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        context.insert(it.key(), it.value());
    return context;
}

// Both conditions must hold: the user is not a company worker, and company access allows managing
// the assistant. With no user signed in the first one passes and company access alone decides.
bool AiAgentPanel::mayManageSettings() const
{
    const std::optional<User> &user = _d.auth.state().user;
    return (!user || user->userCategory != QStringLiteral("company_worker"))
        && _d.companyAccess.state().canManageAiSettings();
}

// The prefix counts only while gemini is the active provider: "gemini-1.5-pro" is stale there, but
// the same text under another provider is left alone.
bool AiAgentPanel::isStaleGeminiModel(const QString &model) const
{
    return _d.agent.state().activeProvider == AiProviderType::gemini && model.startsWith(QLatin1String("gemini-1.5"));
}

// Resolves the model in three steps: the tab's own choice unless blank or stale, then the
// provider's effective model, then the first listed model if the list lacks the effective one.
// With the list "a", "b", a saved "c" and no choice in the tab, the result is "a". An empty list
// proves nothing, so the effective model stands.
QString AiAgentPanel::selectedModel() const
{
    const TerminalTab *current = tab();
    if (current && current->aiState.selectedModel && !current->aiState.selectedModel->trimmed().isEmpty()
        && !isStaleGeminiModel(*current->aiState.selectedModel))
        return *current->aiState.selectedModel;
    const QString effective = _d.agent.state().activeConfig().effectiveModel();
    if (!_models.isEmpty() && !_models.contains(effective))
        return _models.first();
    return effective;
}

// Fetches the active provider's models and makes sure the tab has one selected. A choice the user
// made survives if the new list contains it; a value the panel filled in itself is worked out
// again.
QCoro::Task<> AiAgentPanel::loadModels()
{
    const TaskScope::Guard guard = _tasks.guard();
    _loadingModels = true;
    render();
    std::optional<QString> failed;
    try {
        const QStringList models = co_await guard(_d.agent.loadModelsForActiveProvider());
        _models = models;
        const TerminalTab *current = tab();
        std::optional<QString> chosen = current ? current->aiState.selectedModel : std::nullopt;
        // _filledModel remembers the last model this panel put into the tab. Finding that same
        // value means nobody chose another one, so it is treated as no choice and follows a change
        // of provider or saved model.
        if (chosen == _filledModel)
            chosen.reset();
        if (!chosen || chosen->isEmpty() || !models.contains(*chosen) || isStaleGeminiModel(*chosen)) {
            const QString effective = _d.agent.state().activeConfig().effectiveModel();
            // The saved model wins if it is listed or if the list is empty; otherwise the first
            // listed one is taken. The value is remembered before it is written to the tab, so the
            // next load can tell it from a user's choice.
            _filledModel = !models.isEmpty() && !models.contains(effective) ? models.first() : effective;
            _d.tabs.setAiSelectedModel(_request.tabId, *_filledModel);
        }
    } catch (const std::exception &failure) {
        // A cancelled scope is not a failure: the task ends without a report and without touching
        // the widgets again.
        if (guard.cancelled())
            co_return;
        _d.errors.report(failure, kPanelArea, QStringLiteral("aiAgentPanel.loadModels"),
                         {{QStringLiteral("tab_id_present"), !_request.tabId.isEmpty()}});
        failed = failureText(failure);
    }
    if (failed) {
        const QString effective = _d.agent.state().activeConfig().effectiveModel();
        // After a failure the list shrinks to the effective model, so the composer still has
        // something to offer. The tab's selection is replaced only if it was empty or filled in by
        // the panel.
        _models = {effective};
        if (const TerminalTab *current = tab();
            current && (!current->aiState.selectedModel || current->aiState.selectedModel == _filledModel)) {
            _filledModel = effective;
            _d.tabs.setAiSelectedModel(_request.tabId, effective);
        }
    }
    _loadingModels = false;
    render();
}

// Restores the latest stored conversation for this host and tab, but only into an empty panel:
// memory must be on, with no messages, no conversation id and no other restore running. Anything
// else would overwrite a conversation already under way.
QCoro::Task<> AiAgentPanel::loadHistory()
{
    const TaskScope::Guard guard = _tasks.guard();
    const TerminalTab *current = tab();
    if (!current || !_d.agent.state().preferences.memoryEnabled || !_messages.isEmpty()
        || current->aiState.conversationId || _loadingHistory)
        co_return;
    // A full copy, because the call below suspends and the tab may change or disappear before it
    // is finished.
    const TerminalTab snapshot = *current;
    _loadingHistory = true;
    std::optional<QString> failed;
    try {
        const std::optional<AiConversationHistory> history =
            co_await guard(_d.history.loadLatestConversation(snapshot.host, snapshot.tabId, snapshot.sessionId));
        if (history) {
            // Set before the tab is told. When the tabs notifier fires, both lists have the same
            // length, so onTabsChanged does not rebuild the bubbles a second time.
            _messages = history->messages;
            _d.tabs.restoreAiConversation(history->id, history->messages, history->model, _request.tabId);
            rebuildBubbles();
            scrollLater();
        }
    } catch (const std::exception &failure) {
        if (guard.cancelled())
            co_return;
        _d.errors.report(failure, kPanelArea, QStringLiteral("aiAgent.loadHistory"), sentryContext());
        failed = failureText(failure);
    }
    if (failed)
        setError(failed);
    _loadingHistory = false;
    render();
}

// Collects what agent_prompt needs around the user's request: access mode, terminal context,
// runnable skills, and recent commands and output cut to the agent's limits. If the tab is gone,
// mode and context keep the defaults of Inputs.
QString AiAgentPanel::buildAgentPrompt(const QString &request) const
{
    const AiAgentState &agent = _d.agent.state();
    agent_prompt::Inputs inputs;
    inputs.request = request;
    if (const TerminalTab *current = tab()) {
        inputs.accessMode = current->aiState.accessMode;
        inputs.context = current->aiState.terminalContext;
    }
    inputs.contextConfig = agent.preferences.contextConfig;
    inputs.runnableSkills = agent.runnablePromptSkills();
    inputs.recentCommands = _d.contexts.recentCommands(_request.tabId, agent.limits.maxRecentCommands);
    inputs.recentOutput = _d.contexts.recentOutput(_request.tabId, agent.limits.maxTerminalOutputLines);
    return agent_prompt::build(inputs);
}

QCoro::Task<> AiAgentPanel::send()
{
    const QString text = _composer->text().trimmed();
    // While a request runs this returns before the composer is cleared, so the text the user typed
    // stays there.
    if (text.isEmpty() || _sending)
        co_return;
    _composer->clearText();
    if (const std::optional<SlashCommand> command = SlashCommand::find(text)) {
        co_await sendSlashCommand(*command);
        co_return;
    }
    // False leaves out the separate terminal context argument; the prompt text itself is still
    // built with the tab's context among its inputs.
    co_await sendPrompt(text, buildAgentPrompt(text), false);
}

// The command is taken by value because the coroutine outlives the signal that delivered it. The
// zero delay lets the composer finish emitting before a dialog may open.
QCoro::Task<> AiAgentPanel::runSlashCommand(QString command)
{
    const TaskScope::Guard guard = _tasks.guard();
    co_await guard(QCoro::sleepFor(std::chrono::milliseconds(0)));
    if (const std::optional<SlashCommand> found = SlashCommand::find(command))
        co_await sendSlashCommand(*found);
}

// Carries one exchange from user bubble to answer. The shown text goes to the bubble, the tab and
// the history, while request is the full prompt the provider gets; for a slash command the two
// differ widely. Blank requests, a missing tab and a request already running end it at once.
QCoro::Task<> AiAgentPanel::sendPrompt(QString shown, QString request, bool includeTerminalContext)
{
    const TaskScope::Guard guard = _tasks.guard();
    const TerminalTab *current = tab();
    if (request.trimmed().isEmpty() || _sending || !current)
        co_return;
    const TerminalTab snapshot = *current;
    // Taken before the new message is appended, so the provider does not get the prompt twice.
    // With four messages on screen, earlier holds four and _messages then holds five;
    // message_count reports the four.
    const QList<AiAgentMessage> earlier = _messages;
    const AiAgentMessage userMessage = AiHistoryService::localMessage(shown, QStringLiteral("user"));
    // Raised before the lists change. It blocks a second send and stops onTabsChanged from
    // replacing _messages during the exchange.
    _sending = true;
    _error.reset();
    appendMessage(userMessage);
    _d.tabs.appendAiMessage(_request.tabId, userMessage);
    render();
    std::optional<QString> conversationId = snapshot.aiState.conversationId;
    // Model, provider and memory setting are read once here, before the first suspension, so a
    // change made during the request affects the next prompt and not this one.
    const QString model = selectedModel();
    const AiAgentState &agent = _d.agent.state();
    const bool memory = agent.preferences.memoryEnabled;
    const QString providerId = ai_provider::id(agent.activeProvider);
    const QVariantMap context = sentryContext({{QStringLiteral("provider"), providerId},
                                               {QStringLiteral("model"), model},
                                               {QStringLiteral("memory_enabled"), memory},
                                               {QStringLiteral("include_terminal_context"), includeTerminalContext},
                                               {QStringLiteral("message_count"), earlier.size()}});
    _d.errors.addBreadcrumb(QStringLiteral("ai_agent"), QStringLiteral("AI Agent prompt sent"), context);
    // The request is this panel's task's: it ends at the provider when the panel goes, so no
    // progress comes after.
    const ProviderHttpClient::Progress progress = [this](const QString &text) {
        if (!_streaming) {
            // The growing reply is a widget only. It is not added to _messages, and the finished
            // answer takes its place as an ordinary message.
            _streaming = new MessageBubble({QString(), QStringLiteral("assistant"), text}, _colors, {});
            _streaming->setObjectName(QStringLiteral("streamingBubble"));
            _bubbles->insertWidget(_bubbles->count() - 1, _streaming, 0, Qt::AlignLeft);
            render();
        } else {
            // The text is passed on as it arrives; nothing is accumulated here.
            _streaming->setContent(text);
        }
        scrollLater();
    };
    std::optional<QString> failedText;
    try {
        if (memory) {
            // The conversation is created with the first stored prompt, and its id is put into the
            // tab at once so that later prompts continue it. For a tab that already has an id this
            // step is skipped.
            if (!conversationId) {
                const QString created = co_await guard(_d.history.createConversation(
                    snapshot.host, model, providerId, snapshot.tabId, snapshot.aiState.terminalContext,
                    snapshot.sessionId, snapshot.workspaceId));
                conversationId = created;
                _d.tabs.setAiConversationId(_request.tabId, created);
            }
            // Awaited before the provider is asked: if the prompt cannot be stored, control goes
            // to the catch block and no request is sent.
            co_await guard(_d.history.saveMessage(shown, *conversationId, QStringLiteral("user"), QStringLiteral("complete")));
        }
        const std::optional<TerminalAiContext> sentContext =
            includeTerminalContext ? snapshot.aiState.terminalContext : std::nullopt;
        const QString reply = co_await guard(_d.agent.sendMessage(earlier, model, request, sentContext, progress));
        // The partial bubble goes before the final one is added, so the reply is not shown twice.
        // An empty reply gets a fixed text, so the user still sees that the exchange ended.
        delete _streaming;
        const AiAgentMessage answer =
            AiHistoryService::localMessage(reply.isEmpty() ? l10n().aiNoResponse() : reply, QStringLiteral("assistant"));
        appendMessage(answer);
        _d.tabs.appendAiMessage(_request.tabId, answer);
        if (memory && conversationId) {
            co_await guard(_d.history.saveMessage(answer.content, *conversationId, QStringLiteral("assistant"),
                                            QStringLiteral("complete")));
        }
    } catch (const std::exception &failure) {
        if (guard.cancelled())
            co_return;
        _d.errors.report(failure, kPanelArea, QStringLiteral("aiAgent.sendPrompt"), context);
        failedText = failureText(failure);
    }
    if (failedText) {
        delete _streaming;
        // The failure is shown twice on purpose of the flow: as the error line under the
        // conversation and as an assistant message that stays in the tab's list.
        const AiAgentMessage note =
            AiHistoryService::localMessage(l10n().aiConversationRequestFailed(*failedText), QStringLiteral("assistant"));
        setError(failedText);
        appendMessage(note);
        _d.tabs.appendAiMessage(_request.tabId, note);
        // Saving the note is not awaited, so the panel is ready for input right away. It needs a
        // conversation id, which is absent when creating the conversation was the step that
        // failed.
        if (memory && conversationId)
            detach(_d.history.saveMessage(note.content, *conversationId, QStringLiteral("assistant"), QStringLiteral("error")),
                   kPanelArea, QStringLiteral("aiAgent.sendPrompt"));
    }
    // Success and failure both arrive here and unlock the composer; a cancelled task has returned
    // earlier.
    _sending = false;
    render();
    scrollLater();
}

// Chooses between two ways. If the command has diagnostics for this terminal context and the panel
// was given a runDiagnostics callback, they are run after approval; otherwise the command's prompt
// is sent alone, with the terminal context.
QCoro::Task<> AiAgentPanel::sendSlashCommand(SlashCommand command)
{
    const TerminalTab *current = tab();
    const std::optional<TerminalAiContext> context = current ? current->aiState.terminalContext : std::nullopt;
    const QStringList commands = command.commandsFor(context);
    if (!commands.isEmpty() && _request.runDiagnostics) {
        co_await runSlashCommandWorkflow(command, commands);
        co_return;
    }
    co_await sendPrompt(command.command, buildAgentPrompt(command.prompt), true);
}

// Asks for approval, runs the diagnostics, then sends their output to the provider as a follow-up
// prompt. The commands reach runDiagnostics only after the dialog was accepted; closing it any
// other way ends the task with nothing run or sent.
QCoro::Task<> AiAgentPanel::runSlashCommandWorkflow(SlashCommand command, QStringList commands)
{
    const TaskScope::Guard guard = _tasks.guard();
    co_await guard(QCoro::sleepFor(std::chrono::milliseconds(0)));
    auto *dialog = new DiagnosticApprovalDialog(command, commands, _colors, this);
    // The dialog is opened without blocking and deletes itself on closing, so only its outcome is
    // used after the wait.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dimBehind(dialog);
    dialog->open();
    const int outcome = co_await guard(dialogOutcome(dialog));
    if (outcome != QDialog::Accepted)
        co_return;
    const QVariantMap context = sentryContext({{QStringLiteral("slash_command"), command.command},
                                               {QStringLiteral("command_count"), commands.size()}});
    _d.errors.addBreadcrumb(QStringLiteral("ai_agent"), QStringLiteral("AI Agent diagnostic workflow approved"), context);
    QString output;
    std::optional<QString> failedText;
    try {
        output = co_await guard(_request.runDiagnostics(command.command, commands));
    } catch (const std::exception &failure) {
        if (guard.cancelled())
            co_return;
        _d.errors.report(failure, kPanelArea, QStringLiteral("aiAgent.runDiagnosticCommands"), context);
        failedText = failureText(failure);
    }
    // Nothing is sent after a failed run; the panel says why, so a refusal is never silent.
    if (failedText) {
        setError(failedText);
        render();
        co_return;
    }
    co_await sendPrompt(command.command, buildAgentPrompt(SlashCommand::followUp(command.prompt, commands, output)), true);
}

// Puts a suggested command into the terminal, asking first when the access mode, the command
// itself or its number of lines calls for it. Without a tab or an insertCommand callback nothing
// happens.
QCoro::Task<> AiAgentPanel::insertCommand(QString command)
{
    const TaskScope::Guard guard = _tasks.guard();
    const TerminalTab *current = tab();
    if (!current || !_request.insertCommand)
        co_return;
    const bool destructive = message_parts::looksDestructive(command);
    // Line breaks plus one: "ls\npwd" counts as 2, and so does "ls\n", since a trailing break adds
    // a line too.
    const int lines = int(command.count(QLatin1Char('\n'))) + 1;
    // Several lines are always confirmed: a paste of them is easy to run by mistake.
    if (current->aiState.accessMode == AiAccessMode::askForApproval || destructive || lines > 1) {
        // The destructive warning takes precedence over the multi-line one, so a command that is
        // both gets the stronger text.
        const QString message = destructive ? l10n().destructiveCommandIntoTerminalConfirm()
                                : lines > 1 ? l10n().aiInsertMultiLineConfirm(lines)
                                            : l10n().insertCommandIntoTerminalConfirm();
        const bool confirmed = co_await guard(askConfirm(this, message, l10n().insert(), destructive));
        if (!confirmed)
            co_return;
    }
    const QString inserted = _request.insertCommand(command);
    // The callback returns the text it inserted. If three lines were offered and "cd /tmp" came
    // back, 1 is less than 3 and the notice appears. An empty result shows no notice, and each
    // insertion replaces the notice of the one before.
    const bool firstLineOnly = !inserted.isEmpty() && inserted.count(QLatin1Char('\n')) + 1 < lines;
    _notice->setText(firstLineOnly ? l10n().aiInsertedFirstLineOnly() : QString());
    _notice->setVisible(firstLineOnly);
}

QCoro::Task<> AiAgentPanel::clearHistory()
{
    const TaskScope::Guard guard = _tasks.guard();
    const TerminalTab *current = tab();
    if (!current || (_messages.isEmpty() && !current->aiState.conversationId))
        co_return;
    const bool confirmed = co_await guard(askConfirm(this, l10n().clearAiAgentHistoryConfirm(), l10n().clear(), true));
    // The tab is looked up again because it may have closed while the question was open. The
    // conversation id is read after the answer for the same reason.
    if (!confirmed || !tab())
        co_return;
    const std::optional<QString> conversationId = tab()->aiState.conversationId;
    // The panel and the tab are emptied before the stored conversation is deleted, so the user
    // sees the effect at once. If the deletion then fails, the error line says so, but the
    // messages do not come back.
    _messages.clear();
    _error.reset();
    _notice->hide();
    _d.tabs.clearAiMessages(_request.tabId);
    rebuildBubbles();
    render();
    if (!conversationId)
        co_return;
    std::optional<QString> failedText;
    try {
        co_await guard(_d.history.clearConversation(*conversationId));
    } catch (const std::exception &failure) {
        _d.errors.report(failure, kPanelArea, QStringLiteral("aiAgentPanel.clearHistory"),
                         {{QStringLiteral("conversation_id_present"), !conversationId->isEmpty()}});
        failedText = failureText(failure);
    }
    if (failedText) {
        setError(failedText);
        render();
    }
}

// Points the address at the provider settings, replacing any section and page it carries and
// keeping the other parameters. A query of "section=billing&lang=en" becomes
// "lang=en&section=ai-agent&page=providers".
QString AiAgentPanel::settingsUrl(const QString &address)
{
    QUrl url(address);
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("section"));
    query.removeAllQueryItems(QStringLiteral("page"));
    query.addQueryItem(QStringLiteral("section"), QStringLiteral("ai-agent"));
    query.addQueryItem(QStringLiteral("page"), QStringLiteral("providers"));
    url.setQuery(query);
    return url.toString();
}

QCoro::Task<> AiAgentPanel::showSettings()
{
    const TaskScope::Guard guard = _tasks.guard();
    const QString fallback = settingsUrl(_d.runtimeConfig.state().settingsUrl);
    std::optional<QString> failedText;
    try {
        // The same destination as in the fallback address, given as parameters; the two must be
        // changed together.
        const QJsonObject params{{QStringLiteral("section"), QStringLiteral("ai-agent")},
                                 {QStringLiteral("page"), QStringLiteral("providers")}};
        co_await guard(_d.webPortal.open(QStringLiteral("settings"), fallback, params));
    } catch (const std::exception &failure) {
        _d.errors.report(failure, kPanelArea, QStringLiteral("aiAgentPanel.openSettings"));
        failedText = failureText(failure);
    }
    if (failedText)
        AppToast::error(this, _d.settings.state(), l10n().failedToOpenAiAgentSettings(*failedText));
}

// Adds a message to _messages and its bubble to the layout, but not to the tab; callers with a new
// message tell the tab afterwards.
void AiAgentPanel::appendMessage(const AiAgentMessage &message)
{
    _messages.append(message);
    auto *bubble = new MessageBubble(message, _colors, [this](const QString &command) {
        // insertCommand takes its argument by value, so the task keeps its own copy of the command
        // after the bubble's callback has returned.
        _tasks.start(insertCommand(command), kPanelArea, QStringLiteral("aiAgentPanel.insertCommand"));
    });
    const bool user = message.role == QLatin1String("user");
    // Inserted in front of the trailing stretch: with three bubbles count() is 4, and the new one
    // goes to index 3.
    _bubbles->insertWidget(_bubbles->count() - 1, bubble, 0, user ? Qt::AlignRight : Qt::AlignLeft);
    scrollLater();
}

// Makes the bubbles again from _messages, for a replaced list or new colors.
void AiAgentPanel::rebuildBubbles()
{
    while (_bubbles->count() > 1) {
        // Taking an item out of a layout leaves its widget alive, so the widget and the item are
        // deleted separately. The loop stops at one item, the trailing stretch.
        QLayoutItem *item = _bubbles->takeAt(0);
        delete item->widget();
        delete item;
    }
    // appendMessage adds to _messages, so the loop runs over a copy and the member starts empty.
    // Without this the list would grow while being walked.
    const QList<AiAgentMessage> messages = _messages;
    _messages.clear();
    for (const AiAgentMessage &message : messages)
        appendMessage(message);
}

QList<MessageBubble *> AiAgentPanel::bubbles() const
{
    QList<MessageBubble *> list;
    // The stretch has no widget and the cast skips it. A reply still streaming is included, so the
    // result can be longer than _messages.
    for (int i = 0; i < _bubbles->count(); ++i)
        if (auto *bubble = qobject_cast<MessageBubble *>(_bubbles->itemAt(i)->widget()))
            list << bubble;
    return list;
}

QString AiAgentPanel::errorText() const
{
    return _error.value_or(QString());
}

QString AiAgentPanel::noticeText() const
{
    // isVisible is also false while a parent is hidden, so the notice reads as empty when the
    // panel itself is not on screen.
    return _notice->isVisible() ? _notice->text() : QString();
}

QString AiAgentPanel::bodyName() const
{
    switch (_body->currentIndex()) {
    case SetupPage: return QStringLiteral("setup");
    case KeyPage:
        // One page serves two cases, and the reason stored in the configuration tells them apart,
        // by the same test that render uses for the page's texts.
        return _d.agent.state().activeConfig().decryptError == QLatin1String("vault_locked") ? QStringLiteral("unlock")
                                                                                               : QStringLiteral("reconnect");
    case EmptyPage: return QStringLiteral("empty");
    default: return QStringLiteral("conversation");
    }
}

// Only stores the text; the error line changes with the next render, so callers must reach one.
void AiAgentPanel::setError(const std::optional<QString> &error)
{
    _error = error;
}

void AiAgentPanel::onTabsChanged()
{
    const TerminalTab *current = tab();
    if (!current)
        return;
    // A longer list in the tab means messages arrived from outside this panel, and they are
    // adopted. Equal lengths are the usual echo of the panel's own append: five here and five
    // there rebuild nothing.
    if (current->aiState.messages.size() > _messages.size() && !_sending) {
        _messages = current->aiState.messages;
        rebuildBubbles();
        scrollLater();
    }
    render();
}

void AiAgentPanel::onAgentChanged()
{
    const AiProviderType provider = _d.agent.state().activeProvider;
    // A provider's saved model can arrive after the panel opened (the settings load later).
    const QString savedModel = _d.agent.state().activeConfig().effectiveModel();
    // The agent notifier also fires for changes that do not concern the models, so they are
    // fetched again only when the provider or its saved model differs. The new values are recorded
    // first, so a further notification during the fetch does not start another.
    if (_lastProvider != provider || _lastSavedModel != savedModel) {
        _lastProvider = provider;
        _lastSavedModel = savedModel;
        _tasks.start(loadModels(), kPanelArea, QStringLiteral("aiAgentPanel.loadModels"));
    }
    render();
}

void AiAgentPanel::onVaultChanged()
{
    const bool unlocked = _d.vault.state().isUnlocked();
    // Only the step from locked to unlocked loads the settings again, since that is when sealed
    // provider configurations can be opened. The result reaches the panel through onAgentChanged.
    if (unlocked && !_vaultWasUnlocked)
        _tasks.start(_d.agent.load(), kPanelArea, QStringLiteral("aiAgent.loadSettings"));
    _vaultWasUnlocked = unlocked;
}

// Derives the visible state from the notifiers and the members, so it can be called after any
// change and in any order.
void AiAgentPanel::render()
{
    // The composer is the last widget buildLayout creates, so once it exists the others used here
    // do too.
    if (!_composer)
        return;
    const AiAgentState &agent = _d.agent.state();
    const AiProviderConfig &config = agent.activeConfig();
    const QString label = ai_provider::label(config.provider);
    const bool manage = mayManageSettings();
    _settings->setVisible(manage);
    const bool usable = config.configured;
    // The checks go from the most basic need to the most specific: a provider set up at the
    // backend, then a usable configuration, then a locked vault, and finally a key that has to be
    // connected again. The setup text depends on whether this user may change the settings.
    if (!config.backendConfigured) {
        _setupText->setText(manage ? l10n().aiAgentSetupDescription() : l10n().aiAgentCompanyNotConfigured());
        _body->setCurrentIndex(SetupPage);
    } else if (usable) {
        // A streaming bubble counts as content, so the conversation page is shown even while the
        // message list is empty.
        _body->setCurrentIndex(_messages.isEmpty() && !_streaming ? EmptyPage : ConversationPage);
    } else if (config.decryptError == QLatin1String("vault_locked")) {
        _keyTitle->setText(l10n().unlockVault());
        _keyText->setText(l10n().aiAgentUnlockVaultDescription());
        _body->setCurrentIndex(KeyPage);
    } else {
        _keyTitle->setText(l10n().reconnectProvider(label));
        _keyText->setText(l10n().aiAgentReconnectProviderDescription(label));
        _body->setCurrentIndex(KeyPage);
    }
    _errorLine->setFullText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());
    _composer->setVisible(usable);
    Composer::View view;
    view.sending = _sending;
    view.providerLabel = label;
    view.selectedModel = selectedModel();
    // Until a list has been loaded the selected model is offered as the only entry, so the
    // selector is not blank.
    view.models = _models.isEmpty() ? QStringList{view.selectedModel} : _models;
    view.loadingModels = _loadingModels;
    if (const TerminalTab *current = tab())
        view.accessMode = current->aiState.accessMode;
    _composer->setView(view);
}

// Waits one turn of the event loop, because the scroll bar's maximum does not include a new bubble
// until the layout has been updated. Scrolling at once would stop short of the end.
void AiAgentPanel::scrollLater()
{
    const QPointer<QScrollArea> scroll = _scroll;
    QTimer::singleShot(0, this, [scroll] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    });
}

void AiAgentPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Qt is still walking every widget of the app while a theme is installed: a bubble
    // deleted now would be one it visits later, so the parts are made on the next turn.
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, &AiAgentPanel::followTheme, Qt::QueuedConnection);
}

void AiAgentPanel::followTheme()
{
    // The application's palette: the panel's own follows its style sheet.
    const PanelColors colors = PanelColors::of(QApplication::palette());
    // Only a switch between dark and light counts. Palette changes that leave this flag alone end
    // here, without the cost of making the bubbles again.
    if (colors.dark == _colors.dark)
        return;
    // Must come before rebuildBubbles, which hands _colors to each bubble it makes.
    _colors = colors;
    // The look is chosen when the parts are made; a new theme makes them again.
    setStyleSheet(QStringLiteral("#aiAgentPanel { background: %1; }").arg(_colors.background().name()));
    rebuildBubbles();
}
