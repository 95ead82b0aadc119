#include "features/assistant/assistant_feature.h"

#include "features/assistant/ai_agent_notifier.h"
#include "features/assistant/ai_agent_panel.h"
#include "features/terminal/terminal_services.h"

Feature assistantFeature(AssistantDependencies dependencies, TerminalServices &terminal)
{
    terminal.assistantPanel = [dependencies](const AssistantPanelRequest &request) -> QWidget * {
        return new AiAgentPanel(dependencies, request);
    };
    Feature feature;
    AiAgentNotifier &agent = dependencies.agent;
    feature.sessionHooks.closeTabs = {[&agent] { agent.clear(); }};
    return feature;
}
