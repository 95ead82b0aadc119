#pragma once

#include <QString>

// Texts for Windows hosts reached over OpenSSH.
namespace powershell_text {
// A PowerShell single-quoted literal. PowerShell takes U+0027 and U+2018 to U+201B each as
// a single quote, so every one of them is doubled inside.
QString literal(const QString &text);
// Base64 of the script's UTF-16 code units, low byte first, no byte-order mark: what
// "-EncodedCommand" takes.
QString encoded(const QString &script);
// "powershell -NoProfile -NonInteractive -EncodedCommand " + encoded(script).
QString command(const QString &script);
} // namespace powershell_text

// The readable text of PowerShell output: serialized (CLIXML) output becomes the lines of
// its Error records (first line of each), or of its Output records when there is no
// error, each kept once; any other text is returned unchanged.
QString decodePowerShellCliXml(const QString &text);
