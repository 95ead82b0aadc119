#pragma once

#include <QString>

// The last pass over text that leaves the machine for the assistant (provider requests,
// the conversation's host context, diagnostic audit metadata) and for a project's runtime
// audit (commands, messages): PEM private-key blocks,
// Authorization and bearer values, "-p<password>" and "--password=" options, passwords
// in URLs and assignments of password, passwd, token, secret or API key become
// "[redacted]". The transcripts' own cleaning runs before it; this one is broader.
QString redactSecrets(const QString &text);

// From now on every message of the process's log passes through redactSecrets first: Qt's
// own warnings quote what the app handed it (an address with its one-time token).
void redactLogMessages();
