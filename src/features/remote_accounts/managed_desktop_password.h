#pragma once

#include <QString>

// A new managed account's password: 24 characters from the system's secure random
// source, at least one upper-case letter (no I, O), lower-case letter (no l), digit (2-9)
// and one of "!@#%", shuffled.
QString generateManagedRemoteDesktopPassword();
