/*
 * Holds a list of pending failures and answers matching requests from it ahead of the normal
 * routes. The work is split in two: the rule's match calls take(), which uses up one count and
 * stores the status, and the rule's handler then reads that status through answer(). Only one
 * status is stored, so a handler must run before the next match overwrites it.
 */
#include "injected_failures.h"

#include "cloud_context.h"

#include <QHttpServerRouterRule>
#include <QRegularExpressionMatch>

void InjectedFailures::set(const Failure &failure)
{
    // Dropping the held entry first keeps at most one per method and path, so setting it again
    // restarts the count instead of adding to it.
    _failures.removeIf([&](const Failure &held) { return held.method == failure.method && held.path == failure.path; });
    if (failure.times > 0)
        _failures.append(failure);
}

bool InjectedFailures::take(const QHttpServerRequest &request)
{
    const QString path = request.url().path();
    for (qsizetype i = 0; i < _failures.size(); ++i) {
        Failure &failure = _failures[i];
        if (!(failure.method & request.method()) || failure.path != path)
            continue;
        _answer = failure.status;
        // With times 2, the first match leaves 1 and keeps the entry, and the second reaches 0 and
        // removes it. The status is copied out beforehand because removeAt() invalidates the
        // reference.
        if (--failure.times == 0)
            _failures.removeAt(i);
        return true;
    }
    return false;
}

namespace {

// Matches a request only while a failure is set for it (the router runs a rule's handler
// right after its match, so the handler answers the status just taken).
class InjectedFailureRule : public QHttpServerRouterRule {
public:
    InjectedFailureRule(const QString &pattern, InjectedFailures &failures, RouterHandler handler)
        : QHttpServerRouterRule(pattern, QHttpServerRequest::Method::AnyKnown, std::move(handler)),
          _failures(failures)
    {
    }

protected:
    // The base class's match is not called, so the rule's pattern and methods do not narrow what
    // is tried here; take() alone decides.
    bool matches(const QHttpServerRequest &request, QRegularExpressionMatch *) const override
    {
        return _failures.take(request);
    }

private:
    InjectedFailures &_failures;
};

} // namespace

void registerInjectedFailureRule(CloudContext &context)
{
    InjectedFailures &failures = context.injectedFailures;
    context.http.route<InjectedFailureRule>(QStringLiteral("/api/injected-failure"), failures,
                                            [&failures](const QHttpServerRequest &) {
        return errorReply(static_cast<HttpStatus>(failures.answer()), QStringLiteral("Injected failure."));
    });
}
