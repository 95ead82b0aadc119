#pragma once

#include <QStringList>
#include <QStringView>

// The SQL words the editor colours and offers for completion, in lower case.
namespace sql_keywords {

const QStringList &all();
// Whether the word, in any case, is one of them.
bool contains(QStringView word);

} // namespace sql_keywords
