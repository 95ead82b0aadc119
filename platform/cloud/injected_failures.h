#pragma once

#include <QHttpServerRequest>
#include <QList>
#include <QString>

struct CloudContext;

// Answers that the local admin asked for in place of a route's own: the next `times`
// requests of one method and path get `status` before any route runs, so the route changes
// nothing. For tests of how the app meets a failing cloud.
class InjectedFailures {
public:
    struct Failure {
        QHttpServerRequest::Methods method;
        QString path;
        int status = 500;
        int times = 1;
    };

    // Replaces any failure of the same method and path; zero times removes it.
    void set(const Failure &failure);
    // Whether a failure is set for the request; counts it and keeps its status for answer().
    bool take(const QHttpServerRequest &request);
    // The status of the request take() last matched.
    int answer() const { return _answer; }

private:
    QList<Failure> _failures;
    int _answer = 0;
};

// Registers the rule that answers the context's injected failures; it must come before
// every route.
void registerInjectedFailureRule(CloudContext &context);
