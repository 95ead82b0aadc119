/*
 * Folds a builder's result or one of three refusals into a single string, so tests can compare
 * both outcomes alike; other exceptions pass through.
 */
#pragma once

#include "features/database_services/dialect/dialect_records.h"

// The built text, or the failure's kind and message.
template <typename F>
QString textOrFailure(F &&build)
{
    try {
        return build();
    } catch (const UnsupportedOperationError &error) {
        return QStringLiteral("unsupported: ") + error.message();
    } catch (const FormatError &error) {
        return QStringLiteral("format: ") + error.message();
    } catch (const StateError &error) {
        return QStringLiteral("state: ") + error.message();
    }
}
