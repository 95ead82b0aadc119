#include "web_settings_page.h"

#include "account_settings.h"
#include "cloud_context.h"
#include "stand_in_pages.h"
#include "web_form_token.h"

#include <QUrlQuery>

#include <algorithm>

namespace {

const QString kFormPurpose = QStringLiteral("web-settings-form");
const QString kExpired = QStringLiteral("This page has expired. Open the settings again from the app.");

struct Choice {
    const char *value;
    const char *label;
};

struct Field {
    const char *key;
    const char *label;
    QList<Choice> choices;
};

// The synced settings the page offers, with the values the app accepts.
const QList<Field> &fields()
{
    static const QList<Field> list{
        {"application_language", "Language",
         {{"english", "English"}, {"spanish", "Español"}, {"french", "Français"}, {"german", "Deutsch"},
          {"russian", "Русский"}, {"uzbek", "O'zbek"}, {"turkish", "Türkçe"}, {"chinese-simplified", "简体中文"}}},
        {"message_toast_position", "Notifications",
         {{"top-right", "Top right"}, {"top-left", "Top left"}, {"bottom-right", "Bottom right"},
          {"bottom-left", "Bottom left"}, {"off", "Off"}}},
        {"message_sound", "Notification sound",
         {{"chime", "Chime"}, {"ping", "Ping"}, {"bell", "Bell"}, {"pulse", "Pulse"}, {"off", "Off"}}},
    };
    return list;
}

QString select(const Field &field, const QString &current)
{
    QString html = QStringLiteral("<label>%1<select name=\"%2\">")
                       .arg(QString::fromUtf8(field.label).toHtmlEscaped(), QLatin1String(field.key));
    for (const Choice &choice : field.choices) {
        const QString value = QLatin1String(choice.value);
        html += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                    .arg(value, value == current ? QStringLiteral(" selected") : QString(),
                         QString::fromUtf8(choice.label).toHtmlEscaped());
    }
    return html + QStringLiteral("</select></label>");
}

} // namespace

namespace web_settings {

QHttpServerResponse page(CloudContext &context, const Session &session, const QString &notice)
{
    const qint64 userId = session.userId;
    const auto user = context.accounts.user(userId);
    const QJsonObject settings = account_settings::read(context, userId);
    const QString token = web_form_token::issue(context, kFormPurpose, session);
    QString form = QStringLiteral("<form method=\"post\" action=\"/web/settings\">"
                                  "<input type=\"hidden\" name=\"form_token\" value=\"%1\">")
                       .arg(token);
    for (const Field &field : fields())
        form += select(field, settings.value(QLatin1String(field.key)).toString());
    form += QStringLiteral("<button type=\"submit\">Save</button></form>");
    const QString email = user ? user->value(QStringLiteral("email")).toString() : QString();
    const QString text = notice.isEmpty() ? QStringLiteral("Signed in as %1.").arg(email) : notice;
    return htmlReply(standInPage(kWebPortalTitle, QStringLiteral("Settings"), text, form));
}

QHttpServerResponse save(CloudContext &context, const QByteArray &formBody)
{
    const QUrlQuery form = formFields(formBody);
    QJsonObject changes;
    for (const Field &field : fields()) {
        const QString key = QLatin1String(field.key);
        if (!form.hasQueryItem(key))
            continue;
        const QString value = form.queryItemValue(key, QUrl::FullyDecoded);
        const bool allowed = std::any_of(field.choices.cbegin(), field.choices.cend(),
                                         [&](const Choice &choice) { return value == QLatin1String(choice.value); });
        if (!allowed)
            throw HttpError(HttpStatus::BadRequest, QStringLiteral("\"%1\" is not a choice of %2.")
                                                        .arg(value, QString::fromUtf8(field.label)));
        changes.insert(key, value);
    }
    // A refused value leaves the form token for another try.
    const Session session = web_form_token::consume(context, kFormPurpose, form, kExpired);
    account_settings::write(context, session.userId, changes);
    // The browser is no device of the account: every device is told.
    account_settings::pushChanges(context, session.userId, {}, changes);
    return page(context, session, QStringLiteral("Saved. Your devices follow at once."));
}

} // namespace web_settings
