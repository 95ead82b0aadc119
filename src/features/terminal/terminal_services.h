#pragma once

#include "features/terminal/agent_service.h"
#include "features/terminal/assistant_slot.h"
#include "features/terminal/multiplexer_sessions.h"
#include "inventory/team_runtime_audit_service.h"
#include "features/terminal/snippet_runner.h"
#include "features/terminal/terminal_command_registry.h"
#include "features/terminal/terminal_context_registry.h"
#include "features/terminal/terminal_input_service.h"

class ApiService;
class ErrorSink;

// What the terminal views and the tabs share for the life of the app: the registries
// by tab and session, the runtime audit writer, the session driver and the session menu.
struct TerminalServices {
    TerminalServices(ApiService &api, ErrorSink &errors, AgentService::AssetReader agentAssets)
        : audit(api, errors), agent(errors, std::move(agentAssets))
    {
    }

    TerminalContextRegistry contexts;
    TerminalCommandRegistry commands{contexts};
    TerminalInputService inputs;
    TeamRuntimeAuditService audit;
    AgentService agent;
    MultiplexerSessions multiplexer{agent};
    SnippetRunner snippets{audit};
    // The assistant's panel for a tab's slot; set by the assistant feature.
    AssistantPanelFactory assistantPanel;
};

// Reads the agent builds from a folder ("tarvex-agent-windows-amd64.exe", ...).
AgentService::AssetReader agentAssetsIn(const QString &folder);
