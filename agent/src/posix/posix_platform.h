/*
 * Declares a Platform for POSIX systems. The system name and the executable file name are fixed
 * inline, while operations that need system calls or the architecture are only declared.
 */
#pragma once

#include "../core/platform.h"

namespace agent {

// fork/exec and the POSIX file system.
class PosixPlatform : public Platform {
public:
    std::string_view osName() const override { return "linux"; }
    std::string_view archName() const override;
    // Programs carry no extension here, so "psmux" stays "psmux".
    std::string executableFileName(std::string_view stem) const override { return std::string(stem); }

    std::optional<std::string> findProgram(std::string_view name) override;
    std::string homeFolder() override;
    bool fileExists(const std::string &path) override;
    std::string joinPath(std::string_view folder, std::string_view name) const override;
    std::string baseName(std::string_view path) const override;

    ChildResult run(const ChildRun &child) override;

    void writeOut(std::string_view bytes) override;
    void writeErr(std::string_view bytes) override;
};

} // namespace agent
