/*
 * Gives tests an API client with a token, a local responder with prepared answers and a sink that
 * records which operations reported errors. A test fills the answers, runs the code and then
 * inspects the request lines.
 */
#pragma once

#include "cloud/api_service.h"
#include "cloud/sentry_reporter.h"
#include "core/error_sink.h"
#include "http_responder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

// A REST client talking to a local responder that answers by method and path.
struct CloudListsFixture : ::testing::Test {
    HttpResponder cloud;
    ApiService api{cloud.baseUrl()};
    QMap<QString, HttpResponder::Answer> answers; // "GET /hosts"
    // Given in turn, before `answers`, one a request (a slow first load, then a fast one).
    QMap<QString, QList<HttpResponder::Answer>> queued;
    QList<QString> reports;
    SentryReporter reporter{[this](const ErrorReport &report, const QList<Breadcrumb> &) {
        reports.append(report.operation);
    }};

    void SetUp() override
    {
        api.setToken(QStringLiteral("tok"));
        cloud.handler = [this](const HttpResponder::Request &request) {
            // Dropping four characters removes "/api", so "/api/hosts" is looked up as "GET
            // /hosts". Queued answers are used up first, then the fixed one, and an unprepared
            // path gives 404.
            const QString key = QString::fromUtf8(request.method + ' ' + request.target.mid(4));
            if (!queued.value(key).isEmpty())
                return queued[key].takeFirst();
            return answers.value(key, HttpResponder::Answer{404, R"({"message":"Not found"})"});
        };
        setErrorSink(&reporter);
    }
    // The sink is set for the whole process, so it must be cleared before the reporter is
    // destroyed with the fixture.
    void TearDown() override { setErrorSink(nullptr); }

    void answer(const QString &key, const QJsonValue &body, int status = 200)
    {
        // A body that is not an array is written as an object.
        answers.insert(key, {status, body.isArray() ? QJsonDocument(body.toArray()).toJson()
                                                    : QJsonDocument(body.toObject()).toJson()});
    }
    QStringList requestLines() const
    {
        QStringList lines;
        for (const auto &request : cloud.requests)
            lines.append(QString::fromUtf8(request.method + ' ' + request.target.mid(4)));
        return lines;
    }
};
