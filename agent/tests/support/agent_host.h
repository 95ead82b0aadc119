#pragma once

#include "process.h"

#include <filesystem>
#include <string>
#include <vector>

namespace agent_test {

// A throw-away host folder for one test: the agent runs in it with a search
// path and a profile folder of the test's choosing, natively or under wine.
class AgentHost {
public:
    AgentHost();
    ~AgentHost();

    static bool underWine();
    // "psmux" becomes "psmux.exe" on Windows.
    static std::string exe(const std::string &stem);
    // What the agent reports as its operating system.
    static std::string osName();

    std::filesystem::path root() const { return _root; }
    std::filesystem::path profile() const { return _root / "profile"; }
    // A folder of the search path, in the order of the calls.
    std::filesystem::path addPathFolder(const std::string &name);
    // The stub as program stem in folder, answering by the rules
    // (lines "WORD EXIT [stdin] [out=TEXT]").
    void installStub(const std::filesystem::path &folder, const std::string &stem, const std::string &rules = {});
    // Lines the stub in folder logged, one per run.
    std::vector<std::string> log(const std::filesystem::path &folder, const std::string &stem) const;

    void setProfileKnown(bool known) { _profileKnown = known; }
    void setPathExt(const std::string &pathExt) { _pathExt = pathExt; }

    // The agent with args, TERM=dumb in its environment, run from root().
    Outcome run(const std::vector<std::string> &args, const std::string &input = {}) const;

private:
    std::filesystem::path _root;
    std::vector<std::filesystem::path> _path;
    bool _profileKnown = true;
    std::string _pathExt;
};

} // namespace agent_test
