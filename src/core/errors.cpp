/*
 * Prefers the QString an AppError carries; any other exception's what() is read as UTF-8.
 */
#include "core/errors.h"

QString errorMessage(const std::exception &error)
{
    if (auto *app = dynamic_cast<const AppError *>(&error))
        return app->message();
    return QString::fromUtf8(error.what());
}
