/*
 * Serves the assistant's settings, preferences, skills and conversations as JSON routes, and a web
 * form for entering a provider. Provider configurations and message contents are stored and
 * returned in their sealed fields, and the server does not open them. The form is where a plain
 * API key passes through: save seals it for the account's public key, stores the result and
 * updates the preferences that the JSON routes read. JSON handlers take the user from
 * requireSession and limit their queries to that account, while the form takes its session from a
 * one-time token. registerAiRoutes creates the tables that the rest depends on.
 */
#include "ai_providers_page.h"
#include "cloud_context.h"
#include "web_form_token.h"
#include "cloud_routes.h"
#include "record_routes.h"
#include "stand_in_pages.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QUrlQuery>
#include <sodium.h>

namespace {

// Used both to issue the form token and to consume it, so the two calls must keep sharing this
// constant.
const QString kAiFormPurpose = QStringLiteral("web-ai-providers-form");
// Feeds the form's choices and the checks in save and in the preferences route. The names go into
// the HTML unescaped, so they must stay plain words.
const QStringList kAiProviders = {QStringLiteral("gemini"), QStringLiteral("openai"), QStringLiteral("ollama")};
// Compared with QString::size(), so the limit is 262144 UTF-16 units, not bytes.
constexpr int kMaxAiText = 256 * 1024;
// A conversation's title is the host's label.
constexpr int kMaxAiTitle = 200;

// The base that readPreferences lays the stored values over. The active provider named here must
// be in kAiProviders, or a preferences update that does not touch the provider would be refused.
QJsonObject defaultPreferences()
{
    return {{QStringLiteral("active_provider"), QStringLiteral("gemini")},
            {QStringLiteral("default_model"), QString()},
            {QStringLiteral("default_permission_mode"), QStringLiteral("ask_for_approval")},
            {QStringLiteral("memory_enabled"), true},
            {QStringLiteral("history_retention_days"), 30},
            {QStringLiteral("context_config"), QJsonObject{{QStringLiteral("terminal_output"), true},
                                                           {QStringLiteral("recent_commands"), true},
                                                           {QStringLiteral("host_metadata"), true}}}};
}

// A small built-in set; the slugs are the ones the app's topic table knows.
QJsonArray builtInSkills()
{
    // The texts are read as Latin-1, so the literals below must stay within ASCII to come out
    // unchanged. Every skill made here is a read-only prompt; a skill with other rights needs more
    // parameters.
    const auto skill = [](int id, const char *name, const char *slug, const char *description, const char *prompt) {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("name"), QLatin1String(name)},
                           {QStringLiteral("slug"), QLatin1String(slug)},
                           {QStringLiteral("description"), QLatin1String(description)},
                           {QStringLiteral("skill_type"), QStringLiteral("prompt")},
                           {QStringLiteral("prompt_template"), QLatin1String(prompt)},
                           {QStringLiteral("permission_level"), QStringLiteral("read_only")},
                           {QStringLiteral("risk_level"), QStringLiteral("safe")},
                           {QStringLiteral("enabled"), true},
                           {QStringLiteral("user_enabled"), true},
                           {QStringLiteral("built_in"), true}};
    };
    // The ids are written by hand and must stay unique in the list.
    return {skill(1, "Disk cleanup", "disk_cleanup", "Find what fills a disk and what can go safely",
                  "Check usage with df and du first; never delete without showing what would go."),
            skill(2, "Service diagnostics", "service_diagnostic", "Find failed services and read their logs",
                  "List failed units, read their status and recent journal lines before suggesting a restart."),
            skill(3, "Explain an error", "explain_error", "Explain the latest error in the terminal",
                  "Quote the error line, name the likely cause and give one command that confirms it."),
            skill(4, "Package installs", "package_install", "Install and upgrade packages with the host's manager",
                  "Detect the package manager first; say that approval is required before installing."),
            skill(5, "Firewall and exposure", "firewall_security", "Review firewall rules and listening ports",
                  "Read the rules and listening ports; never flush rules."),
            skill(6, "Summarize a session", "summarize_session", "Summarize what was done in the terminal",
                  "List the commands seen, what they showed and what is still open.")};
}

QString encode(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Seals an item as the app's vault does: a fresh item key for a secret box, the key sealed
// for the public key.
QJsonObject sealForPublicKey(const QJsonObject &item, const QByteArray &publicKey)
{
    // sodium_init returns 1 when the library is already initialized, so only a negative result is
    // a failure. An account without a vault has an empty public key, which fails the length check
    // and gets the same 400.
    if (sodium_init() < 0 || publicKey.size() != crypto_box_PUBLICKEYBYTES)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Create your vault in the app before adding a provider."));
    // A new key for each call, so saving the same settings twice gives unrelated ciphertexts.
    unsigned char key[crypto_secretbox_KEYBYTES];
    crypto_secretbox_keygen(key);
    // The nonce is not secret, but it is needed to open the box and so is returned beside the
    // ciphertext.
    QByteArray nonce(crypto_secretbox_NONCEBYTES, Qt::Uninitialized);
    randombytes_buf(nonce.data(), size_t(nonce.size()));
    QByteArray plain = QJsonDocument(item).toJson(QJsonDocument::Compact);
    // The secret box puts its 16-byte authentication tag in front of the text, so 100 bytes of
    // JSON need a buffer of 116.
    QByteArray cipher(plain.size() + qsizetype(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    crypto_secretbox_easy(reinterpret_cast<unsigned char *>(cipher.data()),
                          reinterpret_cast<const unsigned char *>(plain.constData()), size_t(plain.size()),
                          reinterpret_cast<const unsigned char *>(nonce.constData()), key);
    // The buffer must not be shared when it is wiped: data() on a shared QByteArray detaches, and
    // then just the copy would be cleared.
    sodium_memzero(plain.data(), size_t(plain.size()));
    // A sealed box adds 48 bytes, a one-time public key of 32 and a tag of 16, so the 32-byte item
    // key becomes 80 bytes.
    QByteArray sealedKey(qsizetype(crypto_box_SEALBYTES + sizeof key), Qt::Uninitialized);
    // Sealing needs no sender key, and opening needs the private key that belongs to publicKey.
    // Once the item key is wiped below, this function leaves no way to open its own result.
    crypto_box_seal(reinterpret_cast<unsigned char *>(sealedKey.data()), key, sizeof key,
                    reinterpret_cast<const unsigned char *>(publicKey.constData()));
    sodium_memzero(key, sizeof key);
    return {{QStringLiteral("encrypted_config"), encode(cipher)},
            {QStringLiteral("nonce"), encode(nonce)},
            {QStringLiteral("encrypted_key"), encode(sealedKey)}};
}

// Lays the stored keys over the defaults, so a key added to the defaults later also appears for
// accounts with older rows. A missing row or a body that does not parse gives the plain defaults.
QJsonObject readPreferences(CloudContext &context, qint64 userId)
{
    QSqlQuery query = context.db.run(QStringLiteral("SELECT body FROM ai_preferences WHERE user_id = ?"), {userId});
    QJsonObject preferences = defaultPreferences();
    if (query.next()) {
        const QJsonObject stored = QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object();
        // The merge is one level deep: a stored context_config replaces the default one whole. If
        // it holds terminal_output alone, the other two switches are absent from the result.
        for (auto it = stored.begin(); it != stored.end(); ++it)
            preferences.insert(it.key(), it.value());
    }
    return preferences;
}

// Replaces the whole body. Callers pass the merged object from readPreferences, so the defaults of
// that moment are stored with it and later changes to those defaults no longer reach the account.
void writePreferences(CloudContext &context, qint64 userId, const QJsonObject &preferences)
{
    context.db.run(QStringLiteral("INSERT OR REPLACE INTO ai_preferences (user_id, body) VALUES (?, ?)"),
                   {userId, QString::fromUtf8(QJsonDocument(preferences).toJson(QJsonDocument::Compact))});
}

// Only the owner's conversations exist for a request; another account's read as not found.
qint64 ownedConversation(CloudContext &context, qint64 userId, const QString &id)
{
    bool ok = false;
    const qint64 conversationId = id.toLongLong(&ok);
    // An id that is not a number is searched as -1, which AUTOINCREMENT does not hand out, so it
    // ends in the same 404 as an unknown one. The user id in the condition gives that answer for
    // another account's conversation too.
    QSqlQuery query = context.db.run(QStringLiteral("SELECT id FROM ai_conversations WHERE id = ? AND user_id = ?"),
                                     {ok ? conversationId : -1, userId});
    if (!query.next())
        throw HttpError(HttpStatus::NotFound, QStringLiteral("Conversation not found."));
    return conversationId;
}

// An absent or null field reads as empty text; a number, boolean, array or object is refused
// instead of being silently dropped by toString().
QString boundedText(const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    if (!value.isUndefined() && !value.isNull() && !value.isString())
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("\"%1\" must be text.").arg(key));
    const QString text = value.toString();
    if (text.size() > kMaxAiText)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("\"%1\" is too long.").arg(key));
    return text;
}

// Two limits apply in turn: a title of 201 characters gets 413 here, while one above kMaxAiText
// has already got 400 from boundedText.
QString titleOf(const QJsonObject &body)
{
    const QString title = boundedText(body, QStringLiteral("title"));
    if (title.size() > kMaxAiTitle)
        throw HttpError(HttpStatus::PayloadTooLarge, QStringLiteral("\"title\" is longer than %1 characters.").arg(kMaxAiTitle));
    return title;
}

// An invalid QVariant binds as SQL NULL, so absent and null fields are stored alike.
QVariant nullable(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return QVariant();
    return value.toVariant();
}

// The way back from nullable: NULL becomes JSON null, so the key stays in the reply instead of
// vanishing.
QJsonValue columnValue(const QVariant &value)
{
    return value.isNull() ? QJsonValue() : QJsonValue::fromVariant(value);
}

} // namespace

namespace ai_providers_page {

QHttpServerResponse page(CloudContext &context, const Session &session, const QString &notice)
{
    const qint64 userId = session.userId;
    // Issued anew for each rendering. The page that save returns therefore carries a usable token,
    // although the posted one has just been consumed.
    const QString token = web_form_token::issue(context, kAiFormPurpose, session);
    const QJsonObject preferences = readPreferences(context, userId);
    QString form = QStringLiteral("<form method=\"post\" action=\"/web/ai-providers\">"
                                  "<input type=\"hidden\" name=\"form_token\" value=\"%1\">"
                                  "<label>Provider<select name=\"provider\">")
                       .arg(token);
    // The two-argument arg() replaces both places in one pass. With gemini active, its entry
    // becomes <option value="gemini" selected>gemini</option>, and the others get an empty second
    // part.
    for (const QString &provider : kAiProviders)
        form += QStringLiteral("<option value=\"%1\"%2>%1</option>")
                    .arg(provider, provider == preferences.value(QStringLiteral("active_provider")).toString()
                                       ? QStringLiteral(" selected")
                                       : QString());
    // The arg() call belongs to this literal alone and runs before the append, so text already in
    // the form is not searched for place markers. The key, endpoint and model fields start empty
    // because the stored configuration is sealed and cannot be shown again.
    form += QStringLiteral("</select></label>"
                           "<label>API key<input type=\"password\" name=\"api_key\" autocomplete=\"off\"></label>"
                           "<label>Endpoint (Ollama)<input name=\"endpoint_url\"></label>"
                           "<label>Model<input name=\"model\"></label>"
                           "<label><input type=\"checkbox\" name=\"memory_enabled\" value=\"1\"%1> Keep encrypted history</label>"
                           "<button type=\"submit\">Save</button></form>")
                .arg(preferences.value(QStringLiteral("memory_enabled")).toBool() ? QStringLiteral(" checked") : QString());
    const QString text = notice.isEmpty() ? QStringLiteral("AI Agent providers. The key is sealed for your vault before it is stored.")
                                          : notice;
    return htmlReply(standInPage(kWebPortalTitle, QStringLiteral("AI Agent providers"), text, form));
}

QHttpServerResponse save(CloudContext &context, const QByteArray &formBody)
{
    const QUrlQuery form = formFields(formBody);
    // Checked before the token is consumed, so an unknown provider does not use up the one-time
    // token.
    const QString provider = form.queryItemValue(QStringLiteral("provider"), QUrl::FullyDecoded);
    if (!kAiProviders.contains(provider))
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Choose gemini, openai or ollama."));
    // The session comes out of the token; a browser form post carries no bearer header that
    // requireSession could read.
    const Session session = web_form_token::consume(
        context, kAiFormPurpose, form, QStringLiteral("This page has expired. Open the settings again from the app."));
    const auto user = context.accounts.user(session.userId);
    // A missing account or one without a public key gives an empty array here, which
    // sealForPublicKey turns into a 400 before anything is written.
    const QByteArray publicKey = QByteArray::fromBase64(user ? user->value(QStringLiteral("public_key")).toString().toLatin1() : QByteArray());
    // The model is stored twice: sealed inside the provider's configuration, and in plain form as
    // default_model in the preferences.
    const QString model = form.queryItemValue(QStringLiteral("model"), QUrl::FullyDecoded).trimmed();
    const QJsonObject sealed = sealForPublicKey(
        {{QStringLiteral("api_key"), form.queryItemValue(QStringLiteral("api_key"), QUrl::FullyDecoded).trimmed()},
         {QStringLiteral("endpoint_url"), form.queryItemValue(QStringLiteral("endpoint_url"), QUrl::FullyDecoded).trimmed()},
         {QStringLiteral("model"), model}},
        publicKey);
    // The primary key is user and provider, so saving gemini again replaces its whole
    // configuration, blank fields included, and leaves an openai row alone.
    context.db.run(QStringLiteral("INSERT OR REPLACE INTO ai_provider_settings (user_id, provider, encrypted_config, nonce,"
                                  " encrypted_key) VALUES (?, ?, ?, ?, ?)"),
                   {session.userId, provider, sealed.value(QStringLiteral("encrypted_config")).toString(),
                    sealed.value(QStringLiteral("nonce")).toString(), sealed.value(QStringLiteral("encrypted_key")).toString()});
    // Starts from the current preferences, so that the retention days, permission mode and context
    // switches survive a save from this form.
    QJsonObject preferences = readPreferences(context, session.userId);
    preferences.insert(QStringLiteral("active_provider"), provider);
    preferences.insert(QStringLiteral("default_model"), model);
    // Browsers leave an unticked checkbox out of the post, so the field's presence is its value.
    preferences.insert(QStringLiteral("memory_enabled"), form.hasQueryItem(QStringLiteral("memory_enabled")));
    writePreferences(context, session.userId, preferences);
    return page(context, session, QStringLiteral("Saved. Reopen the AI Agent panel in the app to use it."));
}

} // namespace ai_providers_page

// "/ai/...": the assistant's settings (provider configurations arrive sealed), preferences,
// a built-in skill set, and the sealed conversation history; each only for its owner.
void registerAiRoutes(CloudContext &context)
{
    // The route handlers and the reset handler below hold a reference to context, so it must
    // outlive the HTTP server's routes. The foreign keys have no cascade, so the code that deletes
    // conversations must remove their messages itself.
    context.db.ensureSchema(
        {QStringLiteral("CREATE TABLE IF NOT EXISTS ai_provider_settings (user_id INTEGER NOT NULL REFERENCES users(id),"
                        " provider TEXT NOT NULL, encrypted_config TEXT NOT NULL, nonce TEXT NOT NULL,"
                        " encrypted_key TEXT NOT NULL, PRIMARY KEY (user_id, provider))"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS ai_preferences (user_id INTEGER PRIMARY KEY REFERENCES users(id),"
                        " body TEXT NOT NULL)"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS ai_conversations (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " user_id INTEGER NOT NULL REFERENCES users(id), host_id INTEGER, workspace_id INTEGER,"
                        " terminal_session_id TEXT, tab_id TEXT, provider TEXT, model TEXT, title TEXT, host_context TEXT,"
                        " created_at TEXT NOT NULL)"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS ai_messages (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " conversation_id INTEGER NOT NULL REFERENCES ai_conversations(id), role TEXT NOT NULL,"
                        " encrypted_content TEXT NOT NULL, nonce TEXT NOT NULL, encrypted_key TEXT NOT NULL,"
                        " status TEXT NOT NULL, created_at TEXT NOT NULL)")});
    // Sealed for the old vault key: they cannot be opened after a reset.
    context.vaultResetHandlers.push_back([&context](qint64 userId) {
        // Preferences are kept, since their body is plain JSON and does not depend on the vault
        // key.
        context.db.run(QStringLiteral("DELETE FROM ai_provider_settings WHERE user_id = ?"), {userId});
        // Messages go first: they carry no user id and are found through the conversations that
        // the next statement deletes.
        context.db.run(QStringLiteral("DELETE FROM ai_messages WHERE conversation_id IN"
                                      " (SELECT id FROM ai_conversations WHERE user_id = ?)"),
                       {userId});
        context.db.run(QStringLiteral("DELETE FROM ai_conversations WHERE user_id = ?"), {userId});
    });
    using Method = QHttpServerRequest::Method;

    context.http.route(apiPath("/ai/settings"), Method::Get, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            QSqlQuery query = context.db.run(QStringLiteral("SELECT provider, encrypted_config, nonce, encrypted_key FROM"
                                                            " ai_provider_settings WHERE user_id = ? ORDER BY provider"),
                                             {session.userId});
            QJsonArray providers;
            // api_key_configured stands for the presence of a row. The configuration is sealed, so
            // the server cannot look inside it; the app opens it with the three sealed fields sent
            // along.
            while (query.next())
                providers.append(QJsonObject{{QStringLiteral("provider"), query.value(0).toString()},
                                             {QStringLiteral("api_key_configured"), true},
                                             {QStringLiteral("encrypted_config"), query.value(1).toString()},
                                             {QStringLiteral("nonce"), query.value(2).toString()},
                                             {QStringLiteral("encrypted_key"), query.value(3).toString()}});
            return jsonReply({{QStringLiteral("provider_settings"), providers}});
        });
    });

    context.http.route(apiPath("/ai/effective-settings"), Method::Get, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            // The preferences come merged with the defaults, so an account that never saved any
            // still gets a full set. The limits are figures for the client; the handlers here do
            // not count lines or commands.
            return jsonReply({{QStringLiteral("preferences"), readPreferences(context, session.userId)},
                              {QStringLiteral("skills"), builtInSkills()},
                              {QStringLiteral("limits"), QJsonObject{{QStringLiteral("max_terminal_output_lines"), 200},
                                                                     {QStringLiteral("max_recent_commands"), 20}}}});
        });
    });

    context.http.route(apiPath("/ai/preferences"), Method::Put, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const QJsonObject body = jsonBody(request);
            // A partial update: keys missing from the body keep their current value, and keys
            // outside this list are ignored.
            QJsonObject preferences = readPreferences(context, session.userId);
            for (const char *key : {"active_provider", "default_model", "default_permission_mode", "memory_enabled",
                                    "history_retention_days", "context_config"})
                if (body.contains(QLatin1String(key)))
                    preferences.insert(QLatin1String(key), body.value(QLatin1String(key)));
            // Checked after the merge and before the write, so a refused request changes nothing.
            // A provider that is not text reads as empty here and is refused as well.
            if (!kAiProviders.contains(preferences.value(QStringLiteral("active_provider")).toString()))
                throw HttpError(HttpStatus::BadRequest, QStringLiteral("Unknown provider."));
            writePreferences(context, session.userId, preferences);
            return jsonReply({{QStringLiteral("preferences"), preferences}});
        });
    });

    context.http.route(apiPath("/ai/conversations"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const QJsonObject body = jsonBody(request);
            const QJsonValue hostContext = body.value(QStringLiteral("host_context"));
            // Only an object is measured and stored; a host_context of another kind is saved as
            // NULL.
            if (hostContext.isObject())
                checkRecordSize(hostContext.toObject());
            QSqlQuery query = context.db.run(
                QStringLiteral("INSERT INTO ai_conversations (user_id, host_id, workspace_id, terminal_session_id, tab_id,"
                               " provider, model, title, host_context, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {session.userId, nullable(body.value(QStringLiteral("host_id"))),
                 nullable(body.value(QStringLiteral("workspace_id"))), boundedText(body, QStringLiteral("terminal_session_id")),
                 boundedText(body, QStringLiteral("tab_id")), boundedText(body, QStringLiteral("provider")),
                 boundedText(body, QStringLiteral("model")), titleOf(body),
                 hostContext.isObject() ? QString::fromUtf8(QJsonDocument(hostContext.toObject()).toJson(QJsonDocument::Compact))
                                        : QVariant(),
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
            // The new id is read from the very query that inserted the row, and the client needs
            // it to post messages to the conversation.
            return jsonReply({{QStringLiteral("id"), query.lastInsertId().toLongLong()}}, HttpStatus::Created);
        });
    });

    context.http.route(apiPath("/ai/conversations/<arg>/messages"), Method::Post,
                       [&context](const QString &id, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            // Ownership is settled before the body is read. The statements below then use the
            // conversation id alone, so this call must stay ahead of them.
            const qint64 conversationId = ownedConversation(context, session.userId, id);
            const QJsonObject body = jsonBody(request);
            const QString role = requiredText(body, QStringLiteral("role"));
            if (role != QLatin1String("user") && role != QLatin1String("assistant"))
                throw HttpError(HttpStatus::BadRequest, QStringLiteral("\"role\" must be user or assistant."));
            // A message is capped as a record and a conversation as a list, so the latest
            // conversation always arrives whole in the app.
            checkRecordSize(body);
            // An aggregate without GROUP BY returns a row even for an empty conversation, and
            // COALESCE turns its NULL sum into 0. That is why the result is used below without a
            // check for a missing row.
            const auto stored = context.db.row(
                QStringLiteral("SELECT COALESCE(SUM(LENGTH(encrypted_content) + LENGTH(nonce) + LENGTH(encrypted_key)), 0)"
                               " FROM ai_messages WHERE conversation_id = ?"),
                {conversationId});
            // The two sizes are measured differently: the stored one sums three sealed columns,
            // the new one is the whole compact JSON body with its key names, role and status.
            // Three stored messages of 1000, 32 and 108 characters each count as 3420.
            checkListRoom(stored->value(0).toLongLong(), QJsonDocument(body).toJson(QJsonDocument::Compact).size());
            QSqlQuery query = context.db.run(
                QStringLiteral("INSERT INTO ai_messages (conversation_id, role, encrypted_content, nonce, encrypted_key, status,"
                               " created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {conversationId, role, requiredText(body, QStringLiteral("encrypted_content")),
                 requiredText(body, QStringLiteral("nonce")), requiredText(body, QStringLiteral("encrypted_key")),
                 boundedText(body, QStringLiteral("status")), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
            return jsonReply({{QStringLiteral("id"), query.lastInsertId().toLongLong()}}, HttpStatus::Created);
        });
    });

    context.http.route(apiPath("/ai/conversations/latest"), Method::Get, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const QUrlQuery query = request.query();
            QString column;
            // The order is a priority: for tab_id=t1&host_id=5 the tab is searched and the host
            // ignored. A name added here goes into the SQL text, so it must be a real column of
            // ai_conversations.
            for (const char *key : {"terminal_session_id", "tab_id", "host_id"})
                if (query.hasQueryItem(QLatin1String(key))) {
                    column = QLatin1String(key);
                    break;
                }
            if (column.isEmpty())
                throw HttpError(HttpStatus::BadRequest, QStringLiteral("Name a terminal_session_id, tab_id or host_id."));
            // Compared as text for all three columns: the CAST turns a stored host_id of 5 into
            // '5', which matches the "5" of the query. Ids grow with each insert, so the highest
            // one is the newest conversation.
            const QString value = query.queryItemValue(column, QUrl::FullyDecoded);
            // The column comes from the fixed list above, never from the request's text.
            QSqlQuery found = context.db.run(QStringLiteral("SELECT id, model, provider FROM ai_conversations WHERE user_id = ?"
                                                            " AND CAST(%1 AS TEXT) = ? ORDER BY id DESC LIMIT 1")
                                                 .arg(column),
                                             {session.userId, value});
            // Having no conversation yet is a normal state for a new tab or host, so it is
            // answered with a null conversation and an empty list, not a 404.
            if (!found.next())
                return jsonReply({{QStringLiteral("conversation"), QJsonValue()}, {QStringLiteral("messages"), QJsonArray()}});
            const qint64 conversationId = found.value(0).toLongLong();
            const QJsonObject conversation{{QStringLiteral("id"), conversationId},
                                           {QStringLiteral("model"), columnValue(found.value(1))},
                                           {QStringLiteral("provider"), columnValue(found.value(2))}};
            // Reached through a conversation already matched to the user, so the id is enough.
            // Ordering by id gives the messages in the order they were stored.
            QSqlQuery rows = context.db.run(QStringLiteral("SELECT id, role, encrypted_content, nonce, encrypted_key, status,"
                                                           " created_at FROM ai_messages WHERE conversation_id = ? ORDER BY id"),
                                            {conversationId});
            QJsonArray messages;
            while (rows.next())
                messages.append(QJsonObject{{QStringLiteral("id"), rows.value(0).toLongLong()},
                                            {QStringLiteral("role"), rows.value(1).toString()},
                                            {QStringLiteral("encrypted_content"), rows.value(2).toString()},
                                            {QStringLiteral("nonce"), rows.value(3).toString()},
                                            {QStringLiteral("encrypted_key"), rows.value(4).toString()},
                                            {QStringLiteral("status"), rows.value(5).toString()},
                                            {QStringLiteral("created_at"), rows.value(6).toString()}});
            return jsonReply({{QStringLiteral("conversation"), conversation}, {QStringLiteral("messages"), messages}});
        });
    });

    context.http.route(apiPath("/ai/conversations/<arg>"), Method::Delete,
                       [&context](const QString &id, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            // Throws 404 for a conversation that is unknown or belongs to another account, so the
            // deletes below need no user id.
            const qint64 conversationId = ownedConversation(context, session.userId, id);
            // Messages refer to their conversation and so go first; the transaction keeps a
            // failure from leaving a conversation stripped of its messages.
            context.db.transaction([&] {
                context.db.run(QStringLiteral("DELETE FROM ai_messages WHERE conversation_id = ?"), {conversationId});
                context.db.run(QStringLiteral("DELETE FROM ai_conversations WHERE id = ?"), {conversationId});
            });
            return jsonReply({{QStringLiteral("deleted"), true}});
        });
    });

    // The path must match the action of the form built in page. There is no requireSession here,
    // because save gets its session from the form token, and the answer is an HTML page instead of
    // JSON.
    context.http.route(QStringLiteral("/web/ai-providers"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respondWithPage(kWebPortalTitle, [&] { return ai_providers_page::save(context, request.body()); });
    });
}
