#pragma once

#include "features/database_services/runtime/database_runtime_service.h"

struct DatabaseConnectionTestResult {
    bool success = false;
    QString message;
    bool operator==(const DatabaseConnectionTestResult &) const = default;
};

// The profile editor's connection test: local checks, then connect, ping and version, each
// within its own time limit; every expected failure is a result, never an error.
class DatabaseConnectionTestService {
public:
    explicit DatabaseConnectionTestService(DatabaseRuntimeService runtime = DatabaseRuntimeService(),
                                           int stepTimeoutMs = 8000)
        : _runtime(runtime), _stepTimeoutMs(stepTimeoutMs) {}

    QCoro::Task<DatabaseConnectionTestResult> test(DatabaseProfile profile) const;

private:
    DatabaseRuntimeService _runtime;
    int _stepTimeoutMs;
};
