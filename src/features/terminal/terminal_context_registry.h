#pragma once

#include "features/terminal/terminal_transcript.h"

#include <QHash>

// The transcript of every terminal tab, by tab id; a tab's transcript appears on first
// use and goes with `clear` (the view's unregistration).
class TerminalContextRegistry {
public:
    void recordInput(const QString &tabId, const QString &text) { _buffers[tabId].recordInput(text); }
    void recordOutput(const QString &tabId, const QString &text) { _buffers[tabId].recordOutput(text); }
    QString recentOutput(const QString &tabId, int limit) { return _buffers[tabId].recentOutput(limit); }
    QStringList recentCommands(const QString &tabId, int limit) { return _buffers[tabId].recentCommands(limit); }
    QString pendingOutput(const QString &tabId) { return _buffers[tabId].pendingOutput(); }
    void clear(const QString &tabId) { _buffers.remove(tabId); }

private:
    QHash<QString, TerminalTranscript> _buffers;
};
