/*
 * Compares the installed version with the ones a public manifest names and publishes the result as
 * state. refresh() first fills in the installed version, then fetches the manifest and sets the
 * outdated and mandatory flags together in one change. Failures end inside refresh(), so a caller
 * learns the outcome from the state alone.
 */
#include "features/home/update_notifier.h"

#include "core/errors.h"
#include "core/json_read.h"
#include "cloud/api_exception.h"
#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "cloud/url_launcher.h"


namespace {

const QString kUpdates = QStringLiteral("updates");

// An absent field and an explicit null both mean that the manifest names no version.
std::optional<QString> versionText(const QJsonObject &manifest, const QString &field)
{
    const QJsonValue value = manifest.value(field);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return json::textOf(value);
}

} // namespace

UpdateNotifier::UpdateNotifier(const QString &apiUrl, QString installedVersion, UrlLauncher &launcher,
                               QString downloadUrl, QObject *parent)
    : StateNotifier<UpdateState>(UpdateState{}, parent),
      // A client of its own: no bearer token, and the manifest's shorter time limit.
      _api(new ApiService(apiUrl, this, kManifestTimeoutMs)),
      _installedVersion(std::move(installedVersion)),
      _launcher(launcher),
      _downloadUrl(std::move(downloadUrl))
{
}

// Goes part by part and compares numbers as numbers, so 1.10 is newer than 1.9. A missing part
// counts as zero, which makes 1.2 equal to 1.2.0. If either part is not a number, both are
// compared as text.
int UpdateNotifier::compare(const QString &first, const QString &second)
{
    const QStringList a = first.split(QLatin1Char('.'));
    const QStringList b = second.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QString left = i < a.size() ? a.at(i) : QString();
        const QString right = i < b.size() ? b.at(i) : QString();
        bool leftOk = i >= a.size();
        bool rightOk = i >= b.size();
        const qint64 l = i < a.size() ? left.toLongLong(&leftOk) : 0;
        const qint64 r = i < b.size() ? right.toLongLong(&rightOk) : 0;
        if (!leftOk || !rightOk) {
            const int byText = QString::compare(left, right, Qt::CaseSensitive);
            if (byText != 0)
                return byText < 0 ? -1 : 1;
            continue;
        }
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

QCoro::Task<> UpdateNotifier::refresh()
{
    const TaskScope::Guard guard = _tasks.guard();
    // Published before the request, so the installed version can be shown even when the manifest
    // cannot be fetched.
    if (state().installed == QLatin1String("0.0.0")) {
        if (_installedVersion.isEmpty()) {
            reportFailure(StateError(QStringLiteral("The app's version is unknown.")), kUpdates,
                                          QStringLiteral("version.readInstalledVersion"));
        } else {
            UpdateState next = state();
            next.installed = _installedVersion;
            setState(std::move(next));
        }
    }
    try {
        const QJsonObject manifest = co_await guard(_api->get(QStringLiteral("/public/version")));
        // Read again after the wait, so changes made during the request are kept.
        UpdateState next = state();
        const std::optional<QString> available = versionText(manifest, QStringLiteral("current"));
        const std::optional<QString> minimum = versionText(manifest, QStringLiteral("minimum"));
        // With 1.9.0 installed, current 1.10.0 and minimum 1.8.0 give outdated but not mandatory.
        // A field the manifest lacks clears its flag, while the version last known stays in the
        // state.
        next.outdated = available && compare(next.installed, *available) < 0;
        next.mandatory = minimum && compare(next.installed, *minimum) < 0;
        if (available)
            next.available = available;
        if (minimum)
            next.minimum = minimum;
        setState(std::move(next));
    } catch (const ApiException &) {
        // A refusal (any status but 200) leaves everything as it was, unreported.
    } catch (const std::exception &failure) {
        reportFailure(failure, kUpdates, QStringLiteral("version.refreshManifest"));
    }
}

QCoro::Task<> UpdateNotifier::refreshOnce()
{
    if (_checked)
        co_return;
    // Set before the wait, so a second call during the request returns at once, without waiting
    // for the result. A failed check counts as well; only refresh() tries again.
    _checked = true;
    co_await refresh();
}

void UpdateNotifier::openDownloadPage()
{
    // The address was given at construction; the manifest has no say in it.
    _launcher.openWebAddress(QUrl(_downloadUrl));
}
