#pragma once

#include "extension/feature.h"
#include "features/assistant/ai_agent_notifier.h"
#include "features/assistant/assistant_dependencies.h"

struct TerminalServices;

// What the assistant is built from. It builds and keeps the provider settings and
// requests (`AiAgentNotifier`, which the database workspace hands on) and the sealed
// history (`AiHistoryService`).
struct AssistantFoundations {
    AiAgentNotifier::Dependencies agent;
    TabsNotifier &tabs;
    TerminalServices &terminal;
    VaultNotifier &vault;
    AuthNotifier &auth;
    CompanyAccessNotifier &companyAccess;
    WebPortalService &webPortal;
    RuntimeConfigNotifier &runtimeConfig;
    SettingsNotifier &settings;
};

// The assistant beside terminal tabs: fills the terminal views' assistant slot with the
// panel, and forgets the account's settings and opened provider keys on sign-out.
Feature assistantFeature(AssistantFoundations foundations);
