#pragma once

#include <QList>
#include <QString>

// One piece of a message as the panel draws it: plain text, or a fenced code block.
struct MessagePart {
    bool code = false;
    QString text;
    // Lower case, possibly empty; code only.
    QString language;
    bool destructive = false;
    // A shell block offers to insert its command (prompts removed).
    bool shell = false;
    QString insertCommand;
};

namespace message_parts {

QList<MessagePart> split(const QString &content);
bool isShell(const QString &language, const QString &code);
// Recursive and forced removal in any spelling, find -delete, dd, mkfs, writes to
// block devices, truncate, flushing firewall rules, shutdown and its kin, recursive
// chmod or chown, package removal, DROP and TRUNCATE.
bool looksDestructive(const QString &text);
// The lines without trailing blanks and without a leading shell, continuation or
// PowerShell prompt.
QString commandForInsert(const QString &code);

} // namespace message_parts
