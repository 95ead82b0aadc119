/*
 * Declares a Platform for Windows. The fixed answers, which are the system name, the architecture
 * and the .exe suffix, are given inline, while program lookup, path handling, child runs and
 * output are only declared. The header needs no Windows headers, so including it doesn't bring
 * them in.
 */
#pragma once

#include "../core/platform.h"

namespace agent {

// CreateProcessW and the Windows file system.
class WindowsPlatform : public Platform {
public:
    std::string_view osName() const override { return "windows"; }
    std::string_view archName() const override { return "amd64"; }
    std::string executableFileName(std::string_view stem) const override { return std::string(stem) + ".exe"; }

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
