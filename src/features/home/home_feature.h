#pragma once

#include "extension/feature.h"
#include "features/home/dashboard_panel.h"

class FeatureRegistry;
class RuntimeConfigNotifier;

// The home frame's own view: the dashboard, with the cards the features register followed by
// the account's own (messages, app set-up, account readiness).
Feature homeFeature(DashboardDependencies dashboard, RuntimeConfigNotifier &runtimeConfig,
                    const FeatureRegistry &features);
