#pragma once

#include <QString>

// A fresh 40-character password from the secure random source: at least one character of
// each set (upper case without I and O, lower case without l, digits 2-9, "-" and "_"),
// nothing any engine's literal syntax would need to escape.
QString newManagedPassword();
