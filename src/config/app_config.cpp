/*
 * Settles each setting in layers: a non-blank environment variable where one is read, then the
 * value compiled in, then a fallback for addresses. Most addresses fall back to a literal default,
 * but the agent backend and the file store fall back to apiUrl(), so moving the API moves them too
 * while they have no setting of their own. The three resolving functions drop trailing slashes
 * from a setting, so a path beginning with a slash can be appended.
 */
#include "config/app_config.h"

#include <QUrl>

namespace {

// The environment's address when set (so scripts/run.sh points the app at the
// port it chose), else the build's.
QString fromEnvironment(const char *name, const QString &built)
{
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? built : value;
}

QString stripTrailingSlashes(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

QString AppConfig::normalizeAddress(const QString &setting, const QString &fallback)
{
    QString value = setting.trimmed();
    if (value.isEmpty())
        value = fallback;
    // Trims again because the fallback may have replaced the trimmed setting; both go through the
    // same clean-up.
    return stripTrailingSlashes(value.trimmed());
}

// The agent backend is an explicit setting; it never switches to another address on
// its own (a loopback API address stays as it is).
QString AppConfig::resolveAgentBackendUrl(const QString &setting, const QString &apiUrl)
{
    // Slashes go before the emptiness test, so a setting of "/" counts as unset, as a blank one
    // does.
    const QString value = stripTrailingSlashes(setting.trimmed());
    return value.isEmpty() ? apiUrl : value;
}

QString AppConfig::apiUrl()
{
    return normalizeAddress(fromEnvironment("TARVEX_API_URL", QStringLiteral(TARVEX_API_URL)),
                            QStringLiteral("http://127.0.0.1:8787/api"));
}

QString AppConfig::webAppUrl()
{
    return normalizeAddress(fromEnvironment("TARVEX_WEB_APP_URL", QStringLiteral(TARVEX_WEB_APP_URL)),
                            QStringLiteral("http://127.0.0.1:8787"));
}

QString AppConfig::agentBackendUrl()
{
    return resolveAgentBackendUrl(QStringLiteral(TARVEX_AGENT_BACKEND_URL), apiUrl());
}

QString AppConfig::resolveFileStoreUrl(const QString &setting, const QString &apiUrl)
{
    const QString value = stripTrailingSlashes(setting.trimmed());
    if (!value.isEmpty())
        return value;
    const QUrl api(apiUrl);
    return api.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::StripTrailingSlash);
}

QString AppConfig::fileStoreUrl()
{
    return resolveFileStoreUrl(fromEnvironment("TARVEX_FILE_STORE_URL", QStringLiteral(TARVEX_FILE_STORE_URL)), apiUrl());
}

bool AppConfig::useTmuxConnection()
{
    // Case does not matter ("TMUX" matches); any value other than tmux, an empty one included,
    // gives false.
    return fromEnvironment("TARVEX_CONNECTION_MODE", QStringLiteral(TARVEX_CONNECTION_MODE)).toLower()
           == QLatin1String("tmux");
}

QString AppConfig::googleAuthUrl()
{
    return normalizeAddress(fromEnvironment("TARVEX_GOOGLE_AUTH_URL", QStringLiteral(TARVEX_GOOGLE_AUTH_URL)),
                            QStringLiteral("https://accounts.google.com"));
}

QString AppConfig::openAiUrl()
{
    return normalizeAddress(fromEnvironment("TARVEX_OPENAI_URL", QStringLiteral(TARVEX_OPENAI_URL)),
                            QStringLiteral("https://api.openai.com"));
}

QString AppConfig::geminiUrl()
{
    return normalizeAddress(fromEnvironment("TARVEX_GEMINI_URL", QStringLiteral(TARVEX_GEMINI_URL)),
                            QStringLiteral("https://generativelanguage.googleapis.com"));
}

QString AppConfig::downloadUrl()
{
    return QStringLiteral(TARVEX_DOWNLOAD_URL);
}

QString AppConfig::freeRdpReleasesUrl()
{
    return QStringLiteral(TARVEX_FREERDP_RELEASES_URL);
}

QString AppConfig::tigerVncReleasesUrl()
{
    return QStringLiteral(TARVEX_TIGERVNC_RELEASES_URL);
}

QString AppConfig::version()
{
    return QStringLiteral(TARVEX_VERSION);
}
