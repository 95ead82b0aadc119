#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class DatabaseFileChooser;

// What a workspace screen's commands take from the platform: the file choosers, the clock
// and the scheduled exports' tick, and the assistant's provider addresses. The process
// passes the real ones; tests pass paths and move time.
struct DatabaseWorkspaceOptions {
    // Qt's file dialogs when none is given.
    std::shared_ptr<DatabaseFileChooser> files;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    std::chrono::milliseconds exportTick = std::chrono::seconds(30);
    // Base addresses of the Gemini and OpenAI APIs (build settings).
    QString geminiUrl;
    QString openAiUrl;
};
