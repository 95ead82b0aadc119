/*
 * Forwards failures to SentryReporter, with the area as feature and without context.
 */
#include "services/reporter_error_sink.h"

#include "services/sentry_reporter.h"

void ReporterErrorSink::report(const std::exception &failure, const QString &area, const QString &operationId)
{
    SentryReporter::captureCaught(failure, area, operationId);
}
