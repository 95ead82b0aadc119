#pragma once

#include <QStringList>

// What completion in the query editor works on: the name being typed and the words offered.
namespace sql_completion {

// Where the name before the caret starts: the run of ASCII letters, digits, "_", "." and
// "$" that ends at the caret (a dotted name counts whole), so start == caret when there is
// none.
int prefixStart(const QString &text, int caret);

// The keywords in upper case, then the suggestions that are not blank (as given), without
// exact duplicates, ordered by their lower-case forms.
QStringList candidates(const QStringList &suggestions);

} // namespace sql_completion
