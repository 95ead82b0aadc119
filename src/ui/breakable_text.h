#pragma once

#include <QString>

// Plain text for a wrapping label that may hold one very long word (a host name, a path):
// a label wraps only where the text allows a break, so such a word would be cut at the
// label's edge. A zero-width space after each character of a long word lets it wrap
// anywhere; shorter words are left whole.
QString breakableText(const QString &text, qsizetype longestWhole = 24);
