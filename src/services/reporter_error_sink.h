#pragma once

#include "core/error_sink.h"

// Reports failures of detached work through the error reporter.
class ReporterErrorSink : public ErrorSink {
public:
    void report(const std::exception &failure, const QString &area, const QString &operationId) override;
};
