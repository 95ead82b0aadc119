#pragma once

#include "features/database/sql/dialect_type.h"

#include <QString>
#include <QStringList>

namespace sql {

// Statements written to audit lines and logs pass through here, so no password leaves in clear.
// It works on the dialect's tokens: once a statement names a credential (PASSWORD, IDENTIFIED,
// SECRET, MongoDB's "pwd" and password calls, Redis AUTH, ACL SETUSER rules and CONFIG SET of a
// password setting), every quoted value after that word is masked, and so is the bare word that
// stands where the secret goes. Other statements come back unchanged.
QString maskCredentials(DialectType dialect, const QString &statement);

// The secrets maskCredentials hides, each as written and without its quotes, so a text that
// quotes the statement (an engine's error) can be masked the same way.
QStringList credentialsOf(DialectType dialect, const QString &statement);

// The text with every secret of the statement replaced by "***".
QString maskCredentialsIn(DialectType dialect, const QString &statement, const QString &text);

} // namespace sql
