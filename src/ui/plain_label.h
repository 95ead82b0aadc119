#pragma once

#include <QString>

// A catalogue text for a button, check box or buddy label, which Qt would read as
// carrying a keyboard mnemonic: "&" is doubled so that it shows as it stands
// ("Verify & Sign In", never "Verify _Sign In").
inline QString plainLabel(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}
