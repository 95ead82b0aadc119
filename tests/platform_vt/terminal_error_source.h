#pragma once

// Throws the bindings' error for an unknown native value, from a file of its own: the
// test that catches it sees only the vault's error types, as most of the app does.
void throwUnknownTerminalValue();
