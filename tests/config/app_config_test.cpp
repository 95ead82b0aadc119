/*
 * Checks how addresses are cleaned and which one the agent backend uses: its own if one is given,
 * otherwise the API address.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

TEST(AppConfig, AddressesAreTrimmedWithoutTrailingSlashes)
{
    EXPECT_EQ(AppConfig::normalizeAddress(" https://x.test/api// ", "https://d.test/api"), "https://x.test/api");
    // A blank address counts as unset, and the default is cleaned in the same way.
    EXPECT_EQ(AppConfig::normalizeAddress("   ", "https://d.test/api/"), "https://d.test/api");
    EXPECT_FALSE(AppConfig::apiUrl().endsWith('/'));
}

TEST(AppConfig, AgentBackendNeverSwitchesToAnotherHostForLoopbackApis)
{
    EXPECT_EQ(AppConfig::resolveAgentBackendUrl("", "http://localhost:3000/api"), "http://localhost:3000/api");
    EXPECT_EQ(AppConfig::resolveAgentBackendUrl("", "https://api.example.test/api"), "https://api.example.test/api");
    EXPECT_EQ(AppConfig::resolveAgentBackendUrl(" https://agents.test/api/ ", "http://127.0.0.1/api"),
              "https://agents.test/api");
}
