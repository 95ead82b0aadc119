#include "vault/crypto_errors.h"
#include "terminal_error_source.h"

#include <gtest/gtest.h>

// The bindings and the vault each have an error for a bad argument. Were they one name
// for two classes, the program would keep one destructor and one type for both: a
// terminal error would be caught as the vault's and its missing fields read.
TEST(ErrorTypes, ATerminalBindingErrorIsNotTheVaultsArgumentError)
{
    try {
        throwUnknownTerminalValue();
        FAIL() << "no error";
    } catch (const ArgumentError &) {
        FAIL() << "a terminal binding error was caught as the vault's ArgumentError";
    } catch (const AppError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unknown value for GhosttyResult: -5"));
    }

    try {
        throw ArgumentError(QStringLiteral("nonce"), QStringLiteral("invalid length"));
    } catch (const ArgumentError &error) {
        EXPECT_EQ(error.name(), QStringLiteral("nonce"));
        EXPECT_EQ(error.message(), QStringLiteral("Invalid argument (nonce): invalid length"));
    }
}
