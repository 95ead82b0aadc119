// The native agent against the real tmux, installed as "psmux" on the search
// path with a private socket folder.
#include "support/agent_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;
using agent_test::Outcome;
using agent_test::PtyProcess;

namespace {

class TmuxTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "agent-tmux-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        _root = pattern;
        fs::create_directories(_root / "bin");
        fs::create_directories(_root / "home");
        fs::create_symlink(TMUX_BIN, _root / "bin" / "psmux");
        // No TMUX: the test may itself run inside tmux.
        _env = {"PATH=" + (_root / "bin").string() + ":/usr/bin:/bin", "HOME=" + (_root / "home").string(),
            "TMUX_TMPDIR=" + _root.string(), "SHELL=/bin/sh", "TERM=dumb", "LANG=C.UTF-8"};
    }

    void TearDown() override
    {
        tmux({"kill-server"});
        std::error_code ignored;
        fs::remove_all(_root, ignored);
    }

    Outcome agent(const std::vector<std::string> &args) const
    {
        std::vector<std::string> argv{AGENT_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return agent_test::runProcess(argv, _env, _root.string());
    }

    Outcome tmux(const std::vector<std::string> &args) const
    {
        std::vector<std::string> argv{TMUX_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return agent_test::runProcess(argv, _env, _root.string());
    }

    fs::path _root;
    std::vector<std::string> _env;
};

size_t count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(TmuxTest, SessionLifecycle)
{
    auto outcome = agent({"ping"});
    EXPECT_EQ(outcome.out, "{\"arch\":\"amd64\",\"mux\":\"psmux\",\"mux_running\":false,\"os\":\"linux\","
                           "\"status\":\"ok\",\"version\":\"1.0.0\"}\n");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(agent({"list"}).out, "[]\n");

    outcome = agent({"create", "one"});
    EXPECT_EQ(outcome.out, "{\"status\":\"created\",\"session\":\"trvx-one\"}\n");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(agent({"create", "one"}).out, "{\"status\":\"exists\",\"session\":\"trvx-one\"}\n");
    EXPECT_EQ(agent({"create", "two"}).out, "{\"status\":\"created\",\"session\":\"trvx-two\"}\n");
    ASSERT_EQ(tmux({"new-session", "-d", "-s", "foreign"}).exitCode, 0);

    const std::string options = tmux({"show-options", "-t", "trvx-one"}).out;
    for (const std::string setting : {"status off", "prefix None", "prefix2 None", "mouse off"})
        EXPECT_NE(options.find(setting + "\n"), std::string::npos) << setting << " in\n" << options;
    // tmux keeps this one on the session's window.
    EXPECT_EQ(tmux({"show-options", "-w", "-t", "trvx-one"}).out, "allow-passthrough off\n");
    EXPECT_EQ(tmux({"show-options", "-gv", "default-terminal"}).out, "xterm-256color\n");
    // Two creates, one override entry.
    EXPECT_EQ(count(tmux({"show-options", "-g", "terminal-overrides"}).out, "*:smcup@:rmcup@"), 1u);

    outcome = agent({"list"});
    EXPECT_TRUE(std::regex_match(outcome.out,
        std::regex(R"(\[\{"id":"one","name":"trvx-one","created":"[0-9]+","windows":1\},)"
                   R"(\{"id":"two","name":"trvx-two","created":"[0-9]+","windows":1\}\]\n)")))
        << outcome.out;
    EXPECT_NE(agent({"ping"}).out.find("\"mux_running\":true"), std::string::npos);

    EXPECT_EQ(agent({"destroy", "one"}).out, "{\"status\":\"destroyed\",\"session\":\"trvx-one\"}\n");
    outcome = agent({"destroy", "one"});
    EXPECT_EQ(outcome.err, "error: failed to destroy session: exit status 1\n");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(count(agent({"list"}).out, "\"id\""), 1u);
    EXPECT_EQ(tmux({"has-session", "-t", "foreign"}).exitCode, 0);
    EXPECT_EQ(agent({"attach", "one"}).err, "error: session not found: trvx-one\n");
}

TEST_F(TmuxTest, AttachInAPseudoTerminalReplaysThenGoesLive)
{
    ASSERT_EQ(agent({"create", "tab"}).exitCode, 0);
    ASSERT_EQ(tmux({"send-keys", "-t", "trvx-tab", "echo replay-$((20+22))", "Enter"}).exitCode, 0);
    // The history is taken once the shell is quiet: its prompt after the echo may
    // still be on its way, and the attach replays whatever the pane holds then.
    std::string history;
    ASSERT_TRUE(agent_test::eventually([&] {
        const std::string now = tmux({"capture-pane", "-p", "-e", "-S", "-", "-t", "trvx-tab"}).out;
        const bool settled = now == history && now.find("replay-42\n") != std::string::npos;
        history = now;
        return settled;
    }));
    std::vector<std::string> argv{AGENT_BIN, "attach", "tab"};
    PtyProcess attached(argv, _env, 100, 30);
    const std::string clear = "\x1b[2J\x1b[H";
    ASSERT_TRUE(attached.readUntil([&](const std::string &out) {
        const size_t at = out.find(clear);
        return at != std::string::npos && out.find("replay-42", at) != std::string::npos;
    })) << attached.output();
    const std::string &out = attached.output();
    const size_t cleared = out.find(clear);
    // The history comes first, exactly as capture-pane prints it (the
    // terminal turns line feeds into CR LF).
    EXPECT_EQ(out.substr(0, cleared), std::regex_replace(history, std::regex("\n"), "\r\n"));
    EXPECT_NE(history.find("replay-42\n"), std::string::npos);
    // The override keeps the client off the alternate screen.
    EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);

    attached.write("echo live-$((3*3))\r");
    EXPECT_TRUE(attached.readUntil([](const std::string &text) { return text.find("live-9") != std::string::npos; }))
        << attached.output();
    ASSERT_EQ(tmux({"detach-client", "-s", "trvx-tab"}).exitCode, 0);
    EXPECT_EQ(attached.wait(), 0);
    // The session outlives the client.
    EXPECT_EQ(tmux({"has-session", "-t", "trvx-tab"}).exitCode, 0);
}

} // namespace
