#pragma once

#include <QString>

// The one pass over text that leaves the machine or is kept: what the assistant sends to
// its provider, a project's runtime audit, the terminal's transcripts, the process's log
// and error reports. A secret is recognised by its name (an assignment, option or field
// of a password, token, secret, API or private key, the password of an address, an
// Authorization or bearer value) and by its shape (the known token formats, JSON web
// tokens, PEM private-key blocks, base64 key bodies, long random values in assignments).
// Only the secret itself becomes "[redacted]": quotes, separators and what follows stay.
QString redactSecrets(const QString &text);

// From now on every message of the process's log passes through redactSecrets first: Qt's
// own warnings quote what the app handed it (an address with its one-time token).
void redactLogMessages();
