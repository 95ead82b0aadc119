#pragma once

#include "features/terminal/terminal_ai_state.h"
#include "ui/line_icons.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// A fixed request of the assistant; five first run read-only diagnostics in the terminal.
struct SlashCommand {
    QString command;
    QString label;
    QString description;
    LineIcon icon;
    QString prompt;
    std::function<QStringList(const std::optional<TerminalAiContext> &context)> commandsFor;

    // The nine commands, in menu order, with the current language's texts.
    static QList<SlashCommand> all();
    // The command whose word equals the text trimmed and lower-cased.
    static std::optional<SlashCommand> find(const QString &text);
    // The commands that fit a composer text beginning with "/" (after leading blanks).
    static QList<SlashCommand> matching(const QString &composerText);
    static bool contextLooksWindows(const std::optional<TerminalAiContext> &context);
    // The request sent after a diagnostic run, with what ran and what it showed.
    static QString followUp(const QString &prompt, const QStringList &commands, const QString &output);
};
