#pragma once

#include <QString>
#include <QTextDocument>

// A catalogue text for a button, check box or buddy label, which Qt would read as
// carrying a keyboard mnemonic: "&" is doubled so that it shows as it stands
// ("Verify & Sign In", never "Verify _Sign In").
inline QString plainLabel(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// A tooltip of text from outside (a server's message, a file or host name, a user's
// snippet): Qt reads a tooltip whose first line holds a tag as rich text, which could load
// images or files, so the text is escaped and handed over as rich text that shows it as it
// stands.
inline QString plainToolTip(const QString &text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
