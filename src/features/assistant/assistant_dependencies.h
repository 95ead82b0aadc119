/*
 * Bundles references for the assistant's panel: the struct owns nothing, so each object must
 * outlive every copy of the bundle. Forward declarations are enough here, since a reference needs
 * no complete type.
 */
#pragma once

class AiAgentNotifier;
class AiHistoryService;
class AuthNotifier;
class CompanyAccessNotifier;
class ErrorSink;
class RuntimeConfigNotifier;
class SettingsNotifier;
class TabsNotifier;
class TerminalContextRegistry;
class VaultNotifier;
class WebPortalService;

// What the assistant's panel uses.
struct AssistantDependencies {
    TabsNotifier &tabs;
    AiAgentNotifier &agent;
    AiHistoryService &history;
    TerminalContextRegistry &contexts;
    VaultNotifier &vault;
    AuthNotifier &auth;
    CompanyAccessNotifier &companyAccess;
    WebPortalService &webPortal;
    RuntimeConfigNotifier &runtimeConfig;
    SettingsNotifier &settings;
    ErrorSink &errors;
};
