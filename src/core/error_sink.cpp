#include "core/error_sink.h"

#include <QDebug>
#include <atomic>

namespace {

std::atomic<ErrorSink *> installedSink{nullptr};

} // namespace

void setErrorSink(ErrorSink *sink)
{
    installedSink.store(sink);
}

void reportFailure(const std::exception &failure, const QString &area, const QString &operationId,
                   const QVariantMap &context)
{
    if (ErrorSink *sink = installedSink.load()) {
        sink->report(failure, area, operationId, context);
        return;
    }
    // The text may carry addresses or tokens; only the reporter knows how to scrub it.
    qWarning().noquote() << "[" + area + "]" << operationId << "failed (no reporter installed)";
}
