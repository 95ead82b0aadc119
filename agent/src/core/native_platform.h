#pragma once

#include "platform.h"

namespace agent {

// The system the agent is built for: fork/exec and the POSIX file system
// (posix/posix_platform.cpp) or CreateProcessW and the Windows file system
// (windows/windows_platform.cpp). Each build compiles one of the two.
class NativePlatform : public Platform {
public:
    std::string_view osName() const override;
    std::string_view archName() const override;
    std::string executableFileName(std::string_view stem) const override;

    std::optional<std::string> findProgram(std::string_view name) override;
    std::string homeFolder() override;
    bool fileExists(const std::string &path) override;
    std::string joinPath(std::string_view folder, std::string_view name) const override;
    std::string baseName(std::string_view path) const override;

    ChildResult run(const ChildRun &child) override;

    void writeOut(std::string_view bytes) override;
    void writeErr(std::string_view bytes) override;
    void letOutputPass() override;
};

} // namespace agent
