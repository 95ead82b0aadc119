#include "l10n/failure_text.h"

#include "core/errors.h"
#include "l10n/localization_scope.h"

QString failureText(const std::exception &error)
{
    if (dynamic_cast<const NetworkError *>(&error))
        return l10n().cannotReachCloud();
    if (dynamic_cast<const TimeoutError *>(&error))
        return l10n().cloudDidNotAnswer();
    QString text = errorMessage(error);
    static const QLatin1String prefix("Exception: ");
    if (text.startsWith(prefix))
        text.remove(0, prefix.size());
    return text;
}
