#pragma once

#include "extension/feature.h"
#include "features/assistant/assistant_dependencies.h"

struct TerminalServices;

// The assistant beside terminal tabs: fills the terminal views' assistant slot with the
// panel, and forgets the account's settings and opened provider keys on sign-out.
Feature assistantFeature(AssistantDependencies dependencies, TerminalServices &terminal);
