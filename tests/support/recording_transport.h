#pragma once

// A terminal transport with a program the test plays: it records what the terminal
// sends and delivers the output the test gives it, like a pseudo-terminal would.
#include "core/terminal_transport.h"

#include <QList>
#include <QSize>

class RecordingTransport : public TerminalTransport {
public:
    QByteArray written;
    // Each write in turn, answers marked: what the terminal said on its own.
    QList<std::pair<bool, QByteArray>> writes;
    QSize size;
    bool paused = false;
    bool ended = false;

    void write(const QByteArray &bytes) override
    {
        if (ended)
            return;
        written += bytes;
        writes.append({false, bytes});
    }
    void writeAnswers(const QByteArray &bytes) override
    {
        if (ended)
            return;
        written += bytes;
        writes.append({true, bytes});
    }
    void resize(int cols, int rows) override
    {
        if (!ended)
            size = QSize(cols, rows);
    }
    void setOutputPaused(bool value) override { paused = value; }

    // The program writes.
    void deliver(const QByteArray &bytes)
    {
        if (!ended)
            emit output(bytes);
    }
    // The program exits.
    void end()
    {
        if (ended)
            return;
        ended = true;
        emit finished();
    }
};
