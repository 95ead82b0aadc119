/*
 * Assembles the assistant: the feature keeps the notifier and the history, the terminal services
 * receive a factory for the panel, and the session hook clears the notifier.
 */
#include "features/assistant/assistant_feature.h"

#include "features/assistant/ai_agent_panel.h"
#include "features/assistant/ai_history_service.h"
#include "features/terminal/terminal_services.h"

Feature assistantFeature(AssistantFoundations f)
{
    Feature feature;
    AiAgentNotifier &agent = feature.objects.keep(std::make_unique<AiAgentNotifier>(f.agent));
    AiHistoryService &history = feature.objects.keep(std::make_unique<AiHistoryService>(f.agent.api, f.agent.vault));
    const AssistantDependencies dependencies{f.tabs,      agent,           history,         f.terminal.contexts,
                                             f.vault,     f.auth,          f.companyAccess, f.webPortal,
                                             f.runtimeConfig, f.settings, f.agent.errors};
    // Copies the bundle: f and the local are gone after the return, while the references in the
    // copy still reach the longer-lived objects.
    f.terminal.assistantPanel = [dependencies](const AssistantPanelRequest &request) -> QWidget * {
        return new AiAgentPanel(dependencies, request);
    };
    feature.sessionHooks.closeTabs = {[&agent] { agent.clear(); }};
    return feature;
}
