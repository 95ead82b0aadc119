// The agent's command line, replies and multiplexer runs, with stub programs
// standing in for the multiplexer and the package managers. Built twice: the
// native agent, and the Windows agent under wine.
#include "core/texts.h"
#include "support/agent_host.h"

#include <gtest/gtest.h>

#include <algorithm>

using agent_test::AgentHost;

namespace {

const std::string kUsage(agent::texts::kUsage);
// Error replies have the form "error: TEXT" and a line break, on standard error.
const std::string kNotFound = "error: " + std::string(agent::texts::kMuxNotFound) + "\n";
// The list command as the stub logs it, each argument in brackets. The \t here are real tab
// characters, not backslashes.
const std::string kListFormat = "[list-sessions][-F][#{session_name}\t#{session_created}\t#{session_windows}]";

// Tests fill this by position: standard output, standard error, exit code.
struct Expected {
    std::string out;
    std::string err;
    int exitCode;
};

// The agent on a fresh host whose multiplexer answers by rules; log gets the
// multiplexer's log lines, one per run.
void expectOnFreshHost(const std::string &rules, const std::vector<std::string> &args, const Expected &expected,
    std::vector<std::string> *log = nullptr)
{
    // A host of its own keeps rules and logs of one table row from leaking into the next. It is
    // deleted on return, so the log has to be read before that.
    AgentHost fresh;
    const auto bin = fresh.addPathFolder("bin");
    fresh.installStub(bin, "psmux", rules);
    const auto outcome = fresh.run(args);
    EXPECT_EQ(outcome.out, expected.out);
    EXPECT_EQ(outcome.err, expected.err);
    EXPECT_EQ(outcome.exitCode, expected.exitCode);
    if (log)
        *log = fresh.log(bin, "psmux");
}

// GoogleTest builds a new fixture for each test, so each starts with an empty search path and no
// stubs. A stub with empty rules exits with 0 and prints nothing on standard output for every
// command.
class AgentTest : public testing::Test {
protected:
    // A multiplexer stub on the search path.
    std::filesystem::path withMux(const std::string &rules)
    {
        _bin = host.addPathFolder("bin");
        host.installStub(_bin, "psmux", rules);
        return _bin;
    }
    // Reads from the folder that withMux sets, so withMux has to come first.
    std::vector<std::string> muxLog() const { return host.log(_bin, "psmux"); }

    AgentHost host;
    std::filesystem::path _bin;
};

// The usage text goes to standard output and standard error stays empty, yet the exit code is 1.
TEST_F(AgentTest, UsageTextForMissingOrUnknownCommandWords)
{
    withMux("");
    // Create and LIST show that command words are case-sensitive, and --version that only the bare
    // word version is known. The first entry passes no arguments at all.
    const std::vector<std::vector<std::string>> commandLines = {{}, {"help"}, {"Create", "a"}, {"LIST"}, {"--version"}};
    for (const auto &args : commandLines) {
        const auto outcome = host.run(args);
        EXPECT_EQ(outcome.out, kUsage) << testing::PrintToString(args);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.exitCode, 1);
    }
    // The stub logs every run, so an empty log proves that it was never started.
    EXPECT_TRUE(muxLog().empty());
}

TEST_F(AgentTest, SessionIdsOutsideLettersDigitsDashUnderscoreGetTheUsageError)
{
    withMux("has-session 1\n");
    // Covers the empty id, blanks, shell and path characters, a non-ASCII letter in UTF-8, and 65
    // characters, one more than the longest accepted id.
    const std::vector<std::string> badIds = {"", "a b", "a;b", "a/b", "a.b", "$(id)", "a\"b", "caf\xc3\xa9",
        std::string(65, 'a'), "a\tb"};
    for (const std::string command : {"create", "attach", "destroy"}) {
        // Leaving the id out gives the same error as a bad id.
        const auto missing = host.run({command});
        EXPECT_EQ(missing.err, "error: Usage: tarvex-agent " + command + " <session-id>\n");
        EXPECT_EQ(missing.exitCode, 1);
        for (const std::string &id : badIds) {
            const auto outcome = host.run({command, id});
            EXPECT_EQ(outcome.err, "error: Usage: tarvex-agent " + command + " <session-id>\n") << id;
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.exitCode, 1);
        }
    }
    // Refused before anything runs.
    EXPECT_TRUE(muxLog().empty());

    // The accepted id is the 5 characters of Ab_9- followed by 59 of z, exactly 64. It uses each
    // permitted kind of character, and the stub has no kill-session rule, so it exits with 0 and
    // the destroy succeeds.
    const std::string longest(64, 'z');
    const auto accepted = host.run({"destroy", "Ab_9-" + longest.substr(5)});
    EXPECT_EQ(accepted.out, "{\"status\":\"destroyed\",\"session\":\"trvx-Ab_9-" + longest.substr(5) + "\"}\n");
    EXPECT_EQ(accepted.exitCode, 0);
}

// No stub is installed and the search path is empty, so the reply can't depend on finding a
// multiplexer. The extra word is ignored.
TEST_F(AgentTest, VersionAndExtraArgumentsNeedNoMultiplexer)
{
    const auto version = host.run({"version", "ignored"});
    EXPECT_EQ(version.out, "tarvex-agent 1.0.0 " + AgentHost::osName() + "/amd64\n");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.err, "");
}

TEST_F(AgentTest, MissingMultiplexerEndsEveryMultiplexerCommand)
{
    // The search has a folder to look through but finds nothing there, and the profile folder
    // holds no .tarvex copy either.
    host.addPathFolder("empty");
    const std::vector<std::vector<std::string>> commandLines = {
        {"create", "a"}, {"attach", "a"}, {"list"}, {"destroy", "a"}, {"ping"}};
    for (const auto &args : commandLines) {
        const auto outcome = host.run(args);
        EXPECT_EQ(outcome.err, kNotFound) << args[0];
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.exitCode, 1);
    }
}

// Two pings on one host: the first can only find the copy in the profile folder, the second finds
// one on the search path as well.
TEST_F(AgentTest, ProfileFolderCopyIsTheFallbackAndTheSearchPathComesFirst)
{
    host.addPathFolder("empty");
    const auto profileBin = host.profile() / ".tarvex";
    // Exit code 1 from list-sessions is reported as mux_running false, while the ping itself still
    // succeeds with status ok.
    host.installStub(profileBin, "psmux", "list-sessions 1\n");
    const std::string reply = "{\"arch\":\"amd64\",\"mux\":\"" + AgentHost::exe("psmux")
        + "\",\"mux_running\":false,\"os\":\"" + AgentHost::osName() + "\",\"status\":\"ok\",\"version\":\"1.0.0\"}\n";
    auto outcome = host.run({"ping"});
    EXPECT_EQ(outcome.out, reply);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(host.log(profileBin, "psmux").size(), 1u);

    const auto pathBin = host.addPathFolder("bin");
    host.installStub(pathBin, "psmux", "list-sessions 0\n");
    outcome = host.run({"ping"});
    EXPECT_NE(outcome.out.find("\"mux_running\":true"), std::string::npos) << outcome.out;
    // The count is still 1 from the first ping, so the second one used only the copy on the search
    // path.
    EXPECT_EQ(host.log(profileBin, "psmux").size(), 1u);
    EXPECT_EQ(host.log(pathBin, "psmux").size(), 1u);
}

TEST_F(AgentTest, SearchPathSkipsFilesThatAreNotPrograms)
{
    // Windows runs only names with an executable extension; POSIX only files
    // with the execute permission.
    const auto first = host.addPathFolder("first");
    // A working program under a name that should not match: no extension for Windows, and no
    // execute permission for POSIX once the next call has removed it. Its folder comes first, so a
    // search that checked only for existence would pick it.
    std::filesystem::copy_file(AGENT_STUB_BIN, first / "psmux");
    std::filesystem::permissions(first / "psmux",
        std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::remove);
    const auto second = host.addPathFolder("second");
    host.installStub(second, "psmux", "list-sessions 0\n");
    // Upper case on purpose: the reply below still names psmux.exe, because the search lowers
    // PATHEXT. AgentHost hands the value on only under wine.
    host.setPathExt(".COM;.EXE");
    const auto outcome = host.run({"ping"});
    EXPECT_NE(outcome.out.find("\"mux\":\"" + AgentHost::exe("psmux") + "\""), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0);
    // The name in the reply is the same for both folders on POSIX, so the log is what shows which
    // copy ran.
    EXPECT_EQ(host.log(second, "psmux").size(), 1u);
}

TEST_F(AgentTest, UnknownProfileFolderMeansTheCurrentFolder)
{
    host.addPathFolder("empty");
    // Drops HOME, or USERPROFILE under wine, from the agent's environment. On Windows homeFolder
    // is then empty, and joinPath turns an empty folder into a relative path.
    host.setProfileKnown(false);
    // The host's root is the folder handed to runProcess, so the relative .tarvex is expected here
    // and not under the profile.
    host.installStub(host.root() / ".tarvex", "psmux", "list-sessions 0\n");
    const auto outcome = host.run({"ping"});
    EXPECT_NE(outcome.out.find("\"mux_running\":true"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0);
}

TEST_F(AgentTest, CreateRunsTheSessionAndItsOptions)
{
    // Exit code 1 from has-session means that the session doesn't exist yet, so create goes on.
    // The stdin word makes the stub log what it could read.
    withMux("has-session 1 stdin\n");
    const auto outcome = host.run({"create", "web_1"}, "typed keys");
    EXPECT_EQ(outcome.out, "{\"status\":\"created\",\"session\":\"trvx-web_1\"}\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
    // Children get empty input; only new-session gets the terminal type.
    const std::vector<std::string> expected = {
        "[has-session][-t][trvx-web_1] TERM=dumb stdin=",
        "[new-session][-d][-s][trvx-web_1] TERM=xterm-256color",
        "[set-option][-t][trvx-web_1][status][off] TERM=dumb",
        "[set-option][-t][trvx-web_1][prefix][None] TERM=dumb",
        "[set-option][-t][trvx-web_1][prefix2][None] TERM=dumb",
        "[set-option][-t][trvx-web_1][mouse][off] TERM=dumb",
        "[set-option][-g][default-terminal][xterm-256color] TERM=dumb",
        "[show-options][-g][terminal-overrides] TERM=dumb",
        "[set-option][-ga][terminal-overrides][,*:smcup@:rmcup@] TERM=dumb",
        "[set-option][-t][trvx-web_1][allow-passthrough][off] TERM=dumb",
    };
    EXPECT_EQ(muxLog(), expected);
}

// An existing session and a failed new-session end the command early, while failing options don't:
// the session is reported as created even if each set-option exits with 1.
TEST_F(AgentTest, CreateOutcomesFollowTheMultiplexer)
{
    struct Case {
        const char *name;
        std::string rules;
        Expected expected;
        std::vector<std::string> runs;
    };
    const std::string created = "{\"status\":\"created\",\"session\":\"trvx-a\"}\n";
    // Only the first argument of each run, in order. Index 7 is show-options and index 8 the
    // set-option that appends the override, which is left out when the override is already there.
    const std::vector<std::string> allRuns = {"has-session", "new-session", "set-option", "set-option", "set-option",
        "set-option", "set-option", "show-options", "set-option", "set-option"};
    std::vector<std::string> withoutAppend = allRuns;
    withoutAppend.erase(withoutAppend.begin() + 8);
    // The last two rows mark the line between present and absent. In xterm*:XT,*:smcup@:rmcup@ the
    // override is an entry of its own after the comma, so nothing is appended. In
    // xterm*:smcup@:rmcup@ the same text is only the tail of a longer entry, so the append still
    // runs.
    const std::vector<Case> cases = {
        {"exists", "has-session 0\n", {"{\"status\":\"exists\",\"session\":\"trvx-a\"}\n", "", 0}, {"has-session"}},
        {"new-session fails", "has-session 1\nnew-session 3\n",
            {"", "error: failed to create session: exit status 3\n", 1}, {"has-session", "new-session"}},
        {"options fail", "has-session 1\nset-option 1\nshow-options 1\n", {created, "", 0}, allRuns},
        {"override present", "has-session 1\nshow-options 0 out=terminal-overrides[0] *:smcup@:rmcup@\\n\n",
            {created, "", 0}, withoutAppend},
        {"override among others",
            "has-session 1\nshow-options 0 out=terminal-overrides \"xterm*:XT,*:smcup@:rmcup@\"\\n\n", {created, "", 0},
            withoutAppend},
        {"only a longer entry", "has-session 1\nshow-options 0 out=terminal-overrides[0] xterm*:smcup@:rmcup@\\n\n",
            {created, "", 0}, allRuns},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        expectOnFreshHost(c.rules, {"create", "a"}, c.expected, &log);
        // Cuts the first bracketed word out of each log line: in [has-session][-t] the first
        // closing bracket is at index 12, so 11 characters from index 1 give has-session.
        std::vector<std::string> runs;
        for (const std::string &line : log)
            runs.push_back(line.substr(1, line.find(']') - 1));
        EXPECT_EQ(runs, c.runs);
    }
}

TEST_F(AgentTest, AttachReplaysHistoryClearsThenHandsOverTheTerminal)
{
    // The doubled backslashes reach the rules file as \n and \e, which the stub expands when it
    // prints. A real line break in the text would end the rule.
    withMux("has-session 0\ncapture-pane 0 out=old line 1\\nold \\e[1mline\\e[0m 2\\n\nattach-session 0 stdin out=live screen\n");
    const auto outcome = host.run({"attach", "a"}, "typed keys");
    // History passes through with its colour sequences intact. Then ESC[2J clears the screen and
    // ESC[H moves the cursor home, before the client draws.
    EXPECT_EQ(outcome.out, "old line 1\nold \x1b[1mline\x1b[0m 2\n\x1b[2J\x1b[Hlive screen");
    EXPECT_EQ(outcome.exitCode, 0);
    // Only the attached client's standard error reaches the agent's.
    EXPECT_EQ(outcome.err, "stub stderr\n");
    // Only attach-session sees the typed keys and the xterm-256color terminal type; the two runs
    // before it keep TERM=dumb.
    const std::vector<std::string> expected = {
        "[has-session][-t][trvx-a] TERM=dumb",
        "[capture-pane][-p][-e][-S][-][-t][trvx-a] TERM=dumb",
        "[attach-session][-t][trvx-a] TERM=xterm-256color stdin=typed keys",
    };
    EXPECT_EQ(muxLog(), expected);
}

TEST_F(AgentTest, AttachFailures)
{
    // A missing session prints nothing on standard output, not even the clear sequence. When the
    // client itself fails, history and clear are already out, and the agent's error follows the
    // client's own standard error.
    const std::vector<std::pair<std::string, Expected>> cases = {
        {"has-session 1\n", {"", "error: session not found: trvx-a\n", 1}},
        {"has-session 0\ncapture-pane 0 out=history\\n\nattach-session 2\n",
            {"history\n\x1b[2J\x1b[H", "stub stderr\nerror: failed to attach: exit status 2\n", 1}},
        // A failed replay leaves the attach going.
        {"has-session 0\ncapture-pane 1\nattach-session 0 out=live\n", {"\x1b[2J\x1b[Hlive", "stub stderr\n", 0}},
    };
    for (const auto &[rules, expected] : cases) {
        SCOPED_TRACE(rules);
        expectOnFreshHost(rules, {"attach", "a"}, expected);
    }
}

TEST_F(AgentTest, ListKeepsOwnSessionsInOrderAsJson)
{
    struct Case {
        const char *name;
        std::string rules;
        std::string out;
    };
    // With exit code 1 the output is ignored even though it holds a matching line, and the reply
    // is an empty list, not an error. In the CR LF row the blank line is skipped and trvx-a, which
    // has no further fields, gets an empty created and 0 windows. In the last row the stub turns
    // the doubled backslash into one, JSON escapes it again together with the quote, and " 4
    // windows" is read as 4.
    const std::vector<Case> cases = {
        {"no server", "list-sessions 1 out=trvx-a\\t1\\t1\\n", "[]\n"},
        {"only foreign sessions", "list-sessions 0 out=main\\t1700000000\\t1\\nwork\\t1700000001\\t3\\n", "[]\n"},
        {"own among foreign, CR LF lines",
            "list-sessions 0 out=trvx-b\\t1700000002\\t2\\r\\nmain\\t1\\t1\\r\\n\\r\\ntrvx-a\\r\\n",
            "[{\"id\":\"b\",\"name\":\"trvx-b\",\"created\":\"1700000002\",\"windows\":2},"
            "{\"id\":\"a\",\"name\":\"trvx-a\",\"created\":\"\",\"windows\":0}]\n"},
        {"names needing escapes", "list-sessions 0 out=trvx-q\"\\\\x\\t17\\t 4 windows\\n",
            "[{\"id\":\"q\\\"\\\\x\",\"name\":\"trvx-q\\\"\\\\x\",\"created\":\"17\",\"windows\":4}]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        expectOnFreshHost(c.rules, {"list"}, {c.out, "", 0}, &log);
        // The tabs of the format survive the child's command line.
        EXPECT_EQ(log, std::vector<std::string>{kListFormat + " TERM=dumb"});
    }
}

TEST_F(AgentTest, DestroyAndPingReplies)
{
    withMux("kill-session 0\nlist-sessions 0\n");
    auto outcome = host.run({"destroy", "a"});
    EXPECT_EQ(outcome.out, "{\"status\":\"destroyed\",\"session\":\"trvx-a\"}\n");
    EXPECT_EQ(outcome.exitCode, 0);
    outcome = host.run({"ping"});
    EXPECT_EQ(outcome.out,
        "{\"arch\":\"amd64\",\"mux\":\"" + AgentHost::exe("psmux") + "\",\"mux_running\":true,\"os\":\""
            + AgentHost::osName() + "\",\"status\":\"ok\",\"version\":\"1.0.0\"}\n");
    EXPECT_EQ(outcome.exitCode, 0);
    // ping calls list-sessions without a format, as it needs only the exit code.
    EXPECT_EQ(muxLog(), (std::vector<std::string>{"[kill-session][-t][trvx-a] TERM=dumb", "[list-sessions] TERM=dumb"}));

    // A second host, because the first one's rules let kill-session succeed.
    AgentHost failing;
    failing.installStub(failing.addPathFolder("bin"), "psmux", "kill-session 1\n");
    outcome = failing.run({"destroy", "a"});
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "error: failed to destroy session: exit status 1\n");
    EXPECT_EQ(outcome.exitCode, 1);
}

TEST_F(AgentTest, InstallTriesTheFirstThenTheSecondPackageManager)
{
    // The macro is a string literal joined to its neighbours at compile time. This line is
    // expected whenever no package manager succeeds.
    const std::string url = "error: could not install psmux. Please install it manually: " TARVEX_AGENT_PSMUX_URL "\n";
    struct Case {
        const char *name;
        // An empty string would still install the stub, so nullptr is what stands for a missing
        // program.
        const char *scoop; // rules, or nullptr when scoop is not installed
        const char *choco;
        std::string out;
        std::string err;
        int exitCode;
        size_t scoopRuns;
        size_t chocoRuns;
    };
    // Each package manager that runs adds its output and one "stub stderr" line, so a fallback
    // shows both. The exit code is 1 when both fail, whatever their own codes were, such as 5
    // here.
    const std::vector<Case> cases = {
        {"scoop installs", "install 0 out=scoop says hi\\n", "install 0\n",
            "Installing psmux...\nscoop says hi\npsmux installed successfully\n", "stub stderr\n", 0, 1, 0},
        {"scoop fails, choco installs", "install 1 out=scoop failed\\n", "install 0 out=choco done\\n",
            "Installing psmux...\nscoop failed\nchoco done\npsmux installed successfully\n",
            "stub stderr\nstub stderr\n", 0, 1, 1},
        {"only choco", nullptr, "install 0\n", "Installing psmux...\npsmux installed successfully\n", "stub stderr\n",
            0, 0, 1},
        {"both fail", "install 1\n", "install 5\n", "Installing psmux...\n", "stub stderr\nstub stderr\n" + url, 1, 1,
            1},
        {"no package manager", nullptr, nullptr, "Installing psmux...\n", url, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AgentHost fresh;
        const auto bin = fresh.addPathFolder("bin");
        // A copy in the profile folder does not count as installed.
        fresh.installStub(fresh.profile() / ".tarvex", "psmux");
        if (c.scoop)
            fresh.installStub(bin, "scoop", c.scoop);
        if (c.choco)
            fresh.installStub(bin, "choco", c.choco);
        const auto outcome = fresh.run({"install-tmux"});
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        const auto scoopLog = fresh.log(bin, "scoop");
        const auto chocoLog = fresh.log(bin, "choco");
        // These stop the test on a wrong count, since indexing an empty log below would read out
        // of bounds. A program that wasn't installed has no log file, which counts as 0 runs.
        ASSERT_EQ(scoopLog.size(), c.scoopRuns);
        ASSERT_EQ(chocoLog.size(), c.chocoRuns);
        if (c.scoopRuns) {
            EXPECT_EQ(scoopLog[0], "[install][psmux] TERM=dumb");
        }
        if (c.chocoRuns) {
            EXPECT_EQ(chocoLog[0], "[install][psmux][-y] TERM=dumb");
        }
    }
}

// The multiplexer's log stays empty too, so being found on the search path is enough and it isn't
// started to check.
TEST_F(AgentTest, InstallDoesNothingWhenTheMultiplexerIsOnTheSearchPath)
{
    const auto bin = withMux("");
    host.installStub(bin, "scoop", "install 0\n");
    const auto outcome = host.run({"install-tmux"});
    EXPECT_EQ(outcome.out, "psmux is already installed\n");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(host.log(bin, "scoop").empty());
    EXPECT_TRUE(muxLog().empty());
}

} // namespace
