/*
 * Turns one command line into multiplexer child processes and a reply on standard output. runAgent
 * picks a method of Commands by args[1]; the session methods resolve the program path, then start
 * children through the Platform and read their exit codes or captured output. A failure leaves
 * through fatal, whose exception runAgent catches to write one error line and return 1, so no
 * method hands error codes upward. Nothing is remembered between runs: which sessions exist is
 * asked of the multiplexer each time.
 */
#include "agent.h"

#include "json_writer.h"
#include "sessions.h"
#include "texts.h"

#include <stdexcept>

#ifndef TARVEX_AGENT_PSMUX_URL
#error "TARVEX_AGENT_PSMUX_URL names the multiplexer's download page"
#endif

namespace agent {

// For 3 this gives "exit status 3", which create appends to its own text: "failed to create
// session: exit status 3".
std::string exitStatusText(long long exitCode)
{
    return "exit status " + std::to_string(exitCode);
}

namespace {

// Ends the run with the error line.
struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Unwinds to the handler in runAgent, so callers need no return or cleanup after it. The message
// carries no newline; the handler adds it.
[[noreturn]] void fatal(std::string_view message)
{
    throw Fatal(std::string(message));
}

// Keeps only a reference, so the Platform must outlive this object.
class Commands {
public:
    explicit Commands(Platform &platform) : _platform(platform) { }

    void create(const std::string &id);
    void attach(const std::string &id);
    void list();
    void destroy(const std::string &id);
    void ping();
    void installMux();

private:
    std::string muxBinary();
    ChildResult mux(const std::string &program, std::vector<std::string> args, bool withTerm = false);
    void printStatus(std::string_view status, const std::string &name);

    Platform &_platform;
};

// The search path wins over the copy in the home folder. Throws when neither exists, so callers
// can use the result without a test.
std::string Commands::muxBinary()
{
    if (auto found = _platform.findProgram("psmux"))
        return *found;
    const std::string fallback = _platform.joinPath(
        _platform.joinPath(_platform.homeFolder(), ".tarvex"), _platform.executableFileName("psmux"));
    if (_platform.fileExists(fallback))
        return fallback;
    fatal(texts::kMuxNotFound);
}

// For calls where only success matters: the streams stay at Discard, so nothing a child prints can
// mix with the JSON reply. A caller that needs the output builds its own ChildRun.
ChildResult Commands::mux(const std::string &program, std::vector<std::string> args, bool withTerm)
{
    ChildRun child;
    child.program = program;
    child.args = std::move(args);
    child.withTerm = withTerm;
    return _platform.run(child);
}

// For the id "a1", create prints {"status":"created","session":"trvx-a1"} and a newline.
void Commands::printStatus(std::string_view status, const std::string &name)
{
    _platform.writeOut(JsonObject().text("status", status).text("session", name).str() + "\n");
}

void Commands::create(const std::string &id)
{
    const std::string program = muxBinary();
    const std::string name = sessionName(id);
    // Exit code 0 means the session is there. This makes create repeatable: a second call answers
    // "exists" and leaves the session and its options alone.
    if (mux(program, {"has-session", "-t", name}).ok()) {
        printStatus("exists", name);
        return;
    }
    // "-d" keeps the session detached, so the child returns at once and needs no terminal. This
    // call may also start the server, which takes its environment from it, hence withTerm.
    const ChildResult created = mux(program, {"new-session", "-d", "-s", name}, true);
    if (!created.ok())
        fatal(std::string(texts::kCreateFailed) + created.failure);

    // Option results are ignored: a session without them still works.
    mux(program, {"set-option", "-t", name, "status", "off"});
    // With no prefix key, the multiplexer takes no keystroke as the start of a command of its own
    // and passes it to the program in the session.
    mux(program, {"set-option", "-t", name, "prefix", "None"});
    mux(program, {"set-option", "-t", name, "prefix2", "None"});
    mux(program, {"set-option", "-t", name, "mouse", "off"});
    // "-g" sets this for the whole server, unlike the "-t" options, which touch this session only.
    mux(program, {"set-option", "-g", "default-terminal", "xterm-256color"});
    // The override is global and appended: add it only once per server.
    ChildRun show;
    show.program = program;
    show.args = {"show-options", "-g", "terminal-overrides"};
    // hasTerminalOverride needs the text, which mux would discard.
    show.output = Stream::Capture;
    const ChildResult overrides = _platform.run(show);
    // A failed query counts as "not there", so the entry is added. "-a" joins the new value
    // directly to the old one, and the leading comma keeps the two entries apart.
    if (!overrides.ok() || !hasTerminalOverride(overrides.output))
        mux(program, {"set-option", "-ga", "terminal-overrides", "," + std::string(kTerminalOverride)});
    mux(program, {"set-option", "-t", name, "allow-passthrough", "off"});
    printStatus("created", name);
}

// Runs two children in turn on the caller's own terminal: one prints the history, the other is the
// live client and holds the terminal until it ends. The session is tested first, so an unknown id
// yields an error and no screen output.
void Commands::attach(const std::string &id)
{
    const std::string program = muxBinary();
    const std::string name = sessionName(id);
    if (!mux(program, {"has-session", "-t", name}).ok())
        fatal(std::string(texts::kSessionNotFound) + name);

    // Replay the history first, so it lands above the screen the client draws.
    ChildRun replay;
    replay.program = program;
    // "-e" keeps colours and attributes as escape sequences, and "-S -" starts at the oldest line
    // of the history instead of the visible screen.
    replay.args = {"capture-pane", "-p", "-e", "-S", "-", "-t", name};
    replay.output = Stream::Inherit;
    // The result is not looked at: without a replay the user lacks the history but can still
    // attach.
    _platform.run(replay);
    _platform.writeOut(texts::kClearScreen);
    _platform.letOutputPass();

    ChildRun client;
    client.program = program;
    client.args = {"attach-session", "-t", name};
    client.withTerm = true;
    client.input = Stream::Inherit;
    client.output = Stream::Inherit;
    client.error = Stream::Inherit;
    const ChildResult attached = _platform.run(client);
    if (!attached.ok())
        fatal(std::string(texts::kAttachFailed) + attached.failure);
}

void Commands::list()
{
    const std::string program = muxBinary();
    ChildRun listing;
    listing.program = program;
    // The tabs and the field order are what parseSessionList splits on; change both together.
    listing.args = {"list-sessions", "-F", "#{session_name}\t#{session_created}\t#{session_windows}"};
    listing.output = Stream::Capture;
    const ChildResult listed = _platform.run(listing);
    if (!listed.ok()) {
        // No server running means no sessions.
        _platform.writeOut("[]\n");
        return;
    }
    _platform.writeOut(sessionListJson(parseSessionList(listed.output)) + "\n");
}

void Commands::destroy(const std::string &id)
{
    const std::string program = muxBinary();
    const std::string name = sessionName(id);
    // A session that does not exist makes kill-session fail, so destroying the same id twice ends
    // in an error, whereas create accepts a repeat.
    const ChildResult killed = mux(program, {"kill-session", "-t", name});
    if (!killed.ok())
        fatal(std::string(texts::kDestroyFailed) + killed.failure);
    printStatus("destroyed", name);
}

void Commands::ping()
{
    const std::string program = muxBinary();
    // Without a server the listing fails, which is reported as mux_running false and not as an
    // error. A multiplexer that cannot be found has already ended the run in muxBinary.
    const bool running = mux(program, {"list-sessions"}).ok();
    // Members in alphabetical order of their keys.
    _platform.writeOut(JsonObject()
                           .text("arch", _platform.archName())
                           .text("mux", _platform.baseName(program))
                           .boolean("mux_running", running)
                           .text("os", _platform.osName())
                           .text("status", "ok")
                           .text("version", texts::kVersion)
                           .str()
        + "\n");
}

void Commands::installMux()
{
    // Only the search path counts: a copy in ~/.tarvex is what a failed
    // earlier attempt may have left.
    if (_platform.findProgram("psmux")) {
        _platform.writeOut(texts::kAlreadyInstalled);
        return;
    }
    _platform.writeOut(texts::kInstalling);
    // Tried in this order. "-y" answers choco's confirmation prompt in advance, since the child's
    // standard input is empty.
    const std::vector<std::pair<std::string, std::vector<std::string>>> installers = {
        {"scoop", {"install", "psmux"}},
        {"choco", {"install", "psmux", "-y"}},
    };
    // An installer that is absent or fails only moves on to the next one; the error comes when
    // none has succeeded.
    for (const auto &[installer, args] : installers) {
        const auto found = _platform.findProgram(installer);
        if (!found)
            continue;
        ChildRun install;
        install.program = *found;
        install.args = args;
        install.output = Stream::Inherit;
        install.error = Stream::Inherit;
        if (_platform.run(install).ok()) {
            _platform.writeOut(texts::kInstalled);
            return;
        }
    }
    fatal(std::string(texts::kInstallFailed) + TARVEX_AGENT_PSMUX_URL);
}

// The id of "create", "attach" and "destroy", tested before anything else.
std::string sessionIdArgument(const std::vector<std::string> &args)
{
    // args[1] exists here because runAgent calls this only after matching it. The size test must
    // stand first, as it guards args[2]. Since the argument is evaluated before the method is
    // entered, a bad id starts no child.
    if (args.size() < 3 || !isValidSessionId(args[2]))
        fatal("Usage: tarvex-agent " + args[1] + " <session-id>");
    return args[2];
}

} // namespace

int runAgent(const std::vector<std::string> &args, Platform &platform)
{
    // Without a command this is empty, matches no branch and ends at the usage text with exit code
    // 1.
    const std::string command = args.size() > 1 ? args[1] : std::string();
    Commands commands(platform);
    try {
        if (command == "create") {
            commands.create(sessionIdArgument(args));
        } else if (command == "attach") {
            commands.attach(sessionIdArgument(args));
        } else if (command == "list") {
            commands.list();
        } else if (command == "destroy") {
            commands.destroy(sessionIdArgument(args));
        } else if (command == "ping") {
            commands.ping();
        } else if (command == "version") {
            platform.writeOut("tarvex-agent " + std::string(texts::kVersion) + " " + std::string(platform.osName())
                + "/" + std::string(platform.archName()) + "\n");
        } else if (command == "install-tmux") {
            commands.installMux();
        } else {
            platform.writeOut(texts::kUsage);
            return 1;
        }
    } catch (const Fatal &error) {
        platform.writeErr("error: " + std::string(error.what()) + "\n");
        return 1;
    }
    return 0;
}

} // namespace agent
