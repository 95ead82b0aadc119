#pragma once

#include <QJsonObject>
#include <QString>

struct CloudContext;

// Registers a company whose members sign in with SSO by their e-mail domain; returns
// {"id", "name"}. Local stand-in of a company's identity-provider set-up.
QJsonObject addSsoCompany(CloudContext &context, const QString &domain, const QString &name);
