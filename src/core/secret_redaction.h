#pragma once

#include <QString>

// Hides secrets typed on a command line before the text leaves the terminal (transcripts,
// the assistant's context, a project's runtime audit): assignments of password, passwd,
// token, secret or api key ("export TOKEN=..." becomes "TOKEN=[redacted]"), and the
// attached or following password of the MySQL clients' and sshpass's "-p".
QString redactSecrets(const QString &text);
