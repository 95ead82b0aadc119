/*
 * Provides a throwaway host for the agent's tests: a temporary root folder with a profile folder,
 * search path folders and copies of the stub program. Tests first add folders and install stubs
 * with their rules, then run the agent, then read the logs that the stubs left beside themselves.
 * The search path and profile settings are kept in the object and turned into the agent's
 * environment on each run. A build-time switch selects the native agent or the Windows agent under
 * wine.
 */
#include "agent_host.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace agent_test {

namespace fs = std::filesystem;

namespace {

#if AGENT_UNDER_WINE
// Wine's drive Z: is the Unix root.
std::string windowsPath(const fs::path &path)
{
    // /tmp/a becomes Z:\tmp\a.
    std::string text = "Z:" + path.string();
    for (char &c : text) {
        if (c == '/')
            c = '\\';
    }
    return text;
}
#endif

std::string joined(const std::vector<std::string> &items, char separator)
{
    std::string text;
    // The separator goes in front of an item once there is text before it, so a and b give a;b
    // without one at either end.
    for (const std::string &item : items)
        text += (text.empty() ? "" : std::string(1, separator)) + item;
    return text;
}

} // namespace

AgentHost::AgentHost()
{
    // mkdtemp replaces the six X in place, so the string must be writable and holds the real
    // folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "agent-host-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    _root = pattern;
    // Comes after _root is set, since the profile folder lies under it.
    fs::create_directories(profile());
}

AgentHost::~AgentHost()
{
    // With an error code remove_all reports a failure instead of throwing, which in a destructor
    // would end the test program.
    std::error_code ignored;
    fs::remove_all(_root, ignored);
}

bool AgentHost::underWine()
{
    return AGENT_UNDER_WINE;
}

std::string AgentHost::exe(const std::string &stem)
{
    return underWine() ? stem + ".exe" : stem;
}

std::string AgentHost::osName()
{
    return underWine() ? "windows" : "linux";
}

// The order of the calls is the search order, as the folders are joined in the order they were
// added.
fs::path AgentHost::addPathFolder(const std::string &name)
{
    const fs::path folder = _root / name;
    fs::create_directories(folder);
    _path.push_back(folder);
    return folder;
}

// Creates the folder if needed but doesn't add it to the search path, so a stub in the profile
// folder stays off it. Installing again replaces both program and rules but leaves an existing
// log.
void AgentHost::installStub(const fs::path &folder, const std::string &stem, const std::string &rules)
{
    fs::create_directories(folder);
    fs::copy_file(AGENT_STUB_BIN, folder / exe(stem), fs::copy_options::overwrite_existing);
    // The temporary stream is closed at the end of the statement, so the rules are on disk before
    // the agent runs.
    std::ofstream(folder / (stem + ".rules")) << rules;
}

std::vector<std::string> AgentHost::log(const fs::path &folder, const std::string &stem) const
{
    // A missing file yields no lines, which tests read as a program that never ran.
    std::ifstream file(folder / (stem + ".log"), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line))
        lines.push_back(line);
    return lines;
}

Outcome AgentHost::run(const std::vector<std::string> &args, const std::string &input) const
{
    std::vector<std::string> argv;
    // The list starts from fixed values instead of the test's own environment, so TERM=dumb in a
    // log shows a child that got the agent's terminal type unchanged.
    std::vector<std::string> env = {"TERM=dumb", "LANG=C.UTF-8"};
#if AGENT_UNDER_WINE
    {
        std::vector<std::string> path;
        for (const fs::path &folder : _path)
            path.push_back(windowsPath(folder));
        // Under wine the agent's variables travel as arguments to the launcher: NAME=value pairs,
        // -u with a name for one that should be absent, then -- before the agent and its own
        // arguments.
        argv = {WINE_BIN, AGENT_WINDOWS_DIR "/agent_launcher.exe", "PATH=" + joined(path, ';')};
        if (!_pathExt.empty())
            argv.push_back("PATHEXT=" + _pathExt);
        if (_profileKnown)
            argv.push_back("USERPROFILE=" + windowsPath(profile()));
        else
            argv.insert(argv.end(), {"-u", "USERPROFILE"});
        argv.insert(argv.end(), {"--", windowsPath(AGENT_WINDOWS_DIR "/tarvex-agent.exe")});
        // These variables are for wine itself, so PATH here names the Unix folders and not the
        // test's search path.
        env.insert(env.end(), {"PATH=/usr/bin:/bin", "HOME=" + _root.string(),
                                  "WINEPREFIX=" AGENT_WINE_PREFIX, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="});
    }
#else
    {
        std::vector<std::string> path;
        for (const fs::path &folder : _path)
            path.push_back(folder.string());
        argv = {AGENT_BIN};
        env.push_back("PATH=" + joined(path, ':'));
        // When the profile is unknown, HOME is left out altogether, not set to an empty value.
        if (_profileKnown)
            env.push_back("HOME=" + profile().string());
    }
#endif
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, env, _root.string(), input);
}

} // namespace agent_test
