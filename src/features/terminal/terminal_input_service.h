#pragma once

#include <QHash>
#include <QString>
#include <functional>

// A writer into each connected SSH session, by backend session id.
class TerminalInputService {
public:
    using Writer = std::function<void(const QString &text)>;

    void registerWriter(const QString &sessionId, Writer writer) { _writers.insert(sessionId, std::move(writer)); }
    void unregister(const QString &sessionId) { _writers.remove(sessionId); }
    // False when no session of that id is connected.
    bool write(const QString &sessionId, const QString &text) const
    {
        const auto writer = _writers.constFind(sessionId);
        if (writer == _writers.cend())
            return false;
        (*writer)(text);
        return true;
    }

private:
    QHash<QString, Writer> _writers;
};
