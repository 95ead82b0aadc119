#pragma once

#include <QString>

class ApiService;

// Sends user actions worth auditing to the cloud's event log. Fire and forget:
// nothing is returned, and a failed request is dropped without a report.
class LogService {
public:
    explicit LogService(ApiService &api);

    void error(const QString &action, const QString &details);
    void ssh(const QString &action, const QString &details);
    void sftp(const QString &action, const QString &details);

private:
    void send(const QString &level, const QString &action, const QString &details);

    ApiService &_api;
};
