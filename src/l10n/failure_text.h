#pragma once

#include "core/errors.h"

#include <QString>
#include <QStringList>
#include <exception>

// What a screen shows for a caught failure: the catalogue's sentence for its kind
// (AppError::failureKind) with the peer's words after it as they came; the catalogue's text
// for a cloud that cannot be reached or did not answer in time (the transport's own words,
// such as "Connection refused", stay in the report); otherwise the failure's message without
// a leading "Exception: ".
QString failureText(const std::exception &error);

// The failure's message as a person reads it: without the "Exception: " that a browser
// sign-in failure's log text begins with.
QString readableErrorMessage(const std::exception &error);

// The catalogue's sentence for a kind and its arguments (AppError); none for Unexpected.
QString failureSentence(FailureKind kind, const QStringList &args);
