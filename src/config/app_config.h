#pragma once

#include <QString>

// Build-time settings; computed on every call, nothing cached. The cloud addresses
// (API, web app, Google's authorization page) can be overridden at start by the
// environment variables of the same names as the CMake settings (TARVEX_API_URL,
// TARVEX_WEB_APP_URL, TARVEX_GOOGLE_AUTH_URL).
class AppConfig {
public:
    static QString apiUrl();
    static QString webAppUrl();
    static QString agentBackendUrl();
    // Scheme and host of the file store that serves the monitor agent's install scripts
    // (TARVEX_FILE_STORE_URL, also from the environment); the API's origin when not set.
    static QString fileStoreUrl();
    // SSH tabs keep their session in the host's tmux ("tmux"; TARVEX_CONNECTION_MODE,
    // also from the environment) or open a plain shell ("openssh").
    static bool useTmuxConnection();
    static QString downloadUrl();
    // Release pages of the remote desktop viewers, offered when none is installed.
    static QString freeRdpReleasesUrl();
    static QString tigerVncReleasesUrl();
    // Scheme and host of Google's authorization page ("https://accounts.google.com"
    // for the hosted cloud).
    static QString googleAuthUrl();
    static QString version();
    // Scheme and host of the assistant's two public model services (TARVEX_OPENAI_URL,
    // TARVEX_GEMINI_URL, also from the environment, so tests and the local setup point
    // them at stand-ins).
    static QString openAiUrl();
    static QString geminiUrl();

    // The rules of the getters, on explicit inputs.
    static QString normalizeAddress(const QString &setting, const QString &fallback);
    static QString resolveAgentBackendUrl(const QString &setting, const QString &apiUrl);
    static QString resolveFileStoreUrl(const QString &setting, const QString &apiUrl);
};
