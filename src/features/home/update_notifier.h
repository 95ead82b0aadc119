#pragma once

#include "core/notifier.h"
#include "core/task_scope.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;
class UrlLauncher;

struct UpdateState {
    QString installed = QStringLiteral("0.0.0");
    std::optional<QString> available;
    std::optional<QString> minimum;
    bool outdated = false;
    bool mandatory = false;

    bool operator==(const UpdateState &) const = default;
};

// Compares the installed version with the cloud's manifest ("/public/version").
// Checked when first used and when the user asks; there is no timer.
class UpdateNotifier : public StateNotifier<UpdateState> {
    Q_OBJECT
public:
    static constexpr int kManifestTimeoutMs = 8000;

    // installedVersion: the platform's answer; empty when it could not be read.
    UpdateNotifier(const QString &apiUrl, QString installedVersion, UrlLauncher &launcher, QString downloadUrl,
                   QObject *parent = nullptr);

    // Never fails: a failure is reported and the state stays.
    QCoro::Task<> refresh();
    // The check of the first use; later calls do nothing.
    QCoro::Task<> refreshOnce();
    // Opens the download page in the browser; its result is not checked.
    void openDownloadPage();
    // Negative, zero or positive, part by part; parts that are not numbers compare as text.
    static int compare(const QString &first, const QString &second);

private:
    ApiService *_api;
    QString _installedVersion;
    UrlLauncher &_launcher;
    QString _downloadUrl;
    bool _checked = false;
    TaskScope _tasks;
};
