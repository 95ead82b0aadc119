#pragma once

#include "cloud_http.h"

#include <QString>
#include <QUrl>
#include <QUrlQuery>

// The title of the web portal's pages.
inline const QString kWebPortalTitle = QStringLiteral("Tarvex web (local stand-in)");

// The browser pages of the local stand-ins (Google consent, company SSO, web portal).
// Every text put into a page is HTML-escaped here.
QString standInPage(const QString &title, const QString &heading, const QString &text, const QString &extraHtml = {});
// A link styled as a button; the address is escaped.
QString pageButton(const QUrl &target, const QString &label);

// Only loopback callbacks of the desktop app ("http://127.0.0.1:<port>/callback") are
// redirected to; anything else would hand a sign-in to another host.
bool isLoopbackCallback(const QUrl &url);
// The callback address with the given query items added to its own.
QUrl callbackWith(const QUrl &callback, const QList<std::pair<QString, QString>> &items);

// The fields a browser sends from a form ("application/x-www-form-urlencoded", as a body or
// as the query of a GET form), where "+" stands for a blank.
QUrlQuery formFields(const QByteArray &encoded);

// As respond(), with refusals shown as a page of the given title.
QHttpServerResponse respondWithPage(const QString &title, const std::function<QHttpServerResponse()> &handler);
