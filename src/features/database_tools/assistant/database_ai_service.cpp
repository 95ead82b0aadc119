/*
 * Sends a database question to Gemini, OpenAI or Ollama and returns the answer as text. send()
 * checks the question, shortens the history, builds the system prompt and hands over to the method
 * of the configured provider. Each of these builds its own address, headers and body, then reads
 * the reply through replyObject() and answerAt(), unless the HTTP client already delivered
 * streamed text. Failures leave as exceptions that carry a failure kind and mostly the provider's
 * name. The requests share one network manager, through which close() aborts those still running.
 * extractSql() stands apart and picks a statement out of a finished answer.
 */
#include "features/database_tools/assistant/database_ai_service.h"

#include "core/failure_kind.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "features/assistant/ai_provider_error.h"
#include "features/assistant/provider_http_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <variant>

namespace {

// The paths appended later begin with a slash, so a base ending in one or more would give a
// doubled slash: base// becomes base.
QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// The last kHistoryLimit messages, in their order.
QList<DatabaseAiMessage> recentHistory(const QList<DatabaseAiMessage> &history)
{
    // mid() starts at the number of surplus messages, so the oldest are dropped: with three more
    // than the limit it starts at index 3.
    return history.size() <= DatabaseAiService::kHistoryLimit
               ? history
               : history.mid(history.size() - DatabaseAiService::kHistoryLimit);
}

// System prompt, history and question as one text (Gemini and Ollama take no message list).
QString promptText(const QString &system, const QList<DatabaseAiMessage> &history, const QString &question)
{
    QStringList entries{system};
    // Any role other than "assistant" is written as the user's. One earlier exchange gives the
    // system prompt, "User: a", "Assistant: b" and "User: c", with blank lines between them.
    for (const DatabaseAiMessage &message : history)
        entries.append((message.role == QLatin1String("assistant") ? QStringLiteral("Assistant: ")
                                                                     : QStringLiteral("User: ")) +
                       message.content);
    entries.append(QStringLiteral("User: ") + question);
    return entries.join(QStringLiteral("\n\n"));
}

QJsonObject replyObject(const ProviderHttpClient::Reply &reply, const QString &provider)
{
    // The status is tested before the body, because an error reply need not hold JSON and would
    // otherwise be reported as a malformed answer.
    if (reply.status >= 400)
        throw StateError(FailureKind::AiRequestFailed, provider + QStringLiteral(" request failed (%1).").arg(reply.status),
                         {provider, QString::number(reply.status)});
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatError(FailureKind::AiInvalidResponse,
                          provider + QStringLiteral(" sent a reply that is not JSON: ") + error.errorString(), {provider},
                          error.errorString());
    if (!document.isObject())
        throw StateError(FailureKind::AiInvalidResponse, provider + QStringLiteral(" returned an invalid response."), {provider});
    return document.object();
}

// The text along the answer path; a missing or null step gives the empty text.
QString answerAt(const QJsonObject &reply, const QList<std::variant<QString, int>> &path, const QString &provider)
{
    QJsonValue value = reply;
    // A text step looks up an object key and a number step a list index. For
    // {"choices":[{"message":{"content":"x"}}]} the steps choices, 0, message, content end at x.
    for (const std::variant<QString, int> &step : path) {
        if (value.isNull() || value.isUndefined())
            return {};
        if (const QString *key = std::get_if<QString>(&step)) {
            if (!value.isObject())
                throw StateError(FailureKind::AiInvalidResponse, provider + QStringLiteral(" returned an invalid response."), {provider});
            value = value.toObject().value(*key);
        } else {
            const int index = std::get<int>(step);
            if (!value.isArray())
                throw StateError(FailureKind::AiInvalidResponse, provider + QStringLiteral(" returned an invalid response."), {provider});
            // A list that is too short, such as an empty one, is reported as no answer rather than
            // as an invalid reply. Only the upper bound is tested, so path indexes must not be
            // negative; the paths in use contain just 0.
            if (index >= value.toArray().size())
                throw StateError(FailureKind::AiNoAnswer, provider + QStringLiteral(" returned no answer."), {provider});
            value = value.toArray().at(index);
        }
    }
    if (value.isNull() || value.isUndefined())
        return {};
    // The path must end at text: a number or an object there is an invalid reply, not something to
    // convert.
    if (!value.isString())
        throw StateError(FailureKind::AiInvalidResponse, provider + QStringLiteral(" returned an invalid response."), {provider});
    return value.toString();
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Callers run this on the finished address and before the key is added to the headers, so a
// refused address ends the call with nothing sent.
void requireSafeAddress(const QUrl &url, AiProviderType provider)
{
    if (!providerKeySafeFor(url))
        throw AiProviderError(AiProviderError::Kind::InsecureKeyAddress, ai_provider::label(provider));
}

} // namespace

QString DatabaseAiContext::toSystemPrompt() const
{
    // Blank parts are replaced by a marker so that no heading in the prompt is left without
    // content. The schema is inserted as it is, even when empty.
    const QString editor = editorSql.trimmed().isEmpty() ? QStringLiteral("(empty)") : editorSql;
    const QString result = resultContext.trimmed().isEmpty() ? QStringLiteral("(none)") : resultContext;
    return QStringLiteral("You are the SQL and database assistant inside Tarvex. The active engine is ") +
           database_engine::label(engine) +
           QStringLiteral(". Use only syntax supported by this engine. Prefer read-only queries. Clearly warn before "
                          "destructive or schema-changing statements. Never invent tables or columns that are absent "
                          "from the supplied schema. Return executable SQL in fenced sql blocks when SQL is "
                          "requested.\n\nSchema:\n") +
           schema + QStringLiteral("\n\nCurrent editor SQL:\n") + editor + QStringLiteral("\n\nLatest result context:\n") +
           result;
}

DatabaseAiService::DatabaseAiService(QString geminiUrl, QString openAiUrl)
    : _geminiUrl(std::move(geminiUrl))
    , _openAiUrl(std::move(openAiUrl))
    , _network(std::make_unique<QNetworkAccessManager>())
{
}

void DatabaseAiService::close()
{
    // Qt makes each reply a child of the manager that created it, which is how the running ones
    // are found without a list of our own. An aborted reply still finishes, with a cancellation
    // error.
    for (QNetworkReply *reply : _network->findChildren<QNetworkReply *>())
        reply->abort();
}

// Everything is passed by value because the coroutine outlives the call that started it and must
// not refer to the caller's variables.
QCoro::Task<QString> DatabaseAiService::send(AiProviderConfig config, DatabaseAiContext context,
                                             QList<DatabaseAiMessage> history, QString question)
{
    const QString asked = question.trimmed();
    if (asked.isEmpty())
        throw StateError(FailureKind::DatabaseQuestionRequired, QStringLiteral("Enter a database question."));
    // The limit applies to earlier messages only; the system prompt and the new question come on
    // top of it.
    const QList<DatabaseAiMessage> recent = recentHistory(history);
    const QString system = context.toSystemPrompt();
    // OpenAI receives system prompt, history and question apart, the other two as one joined text.
    // Without a default branch a compiler can warn when a provider is added and not handled; a
    // value outside the three ends in the empty answer below.
    switch (config.provider) {
    case AiProviderType::gemini:
        co_return co_await gemini(config, promptText(system, recent, asked));
    case AiProviderType::openai:
        co_return co_await openAi(config, system, recent, asked);
    case AiProviderType::ollama:
        co_return co_await ollama(config, promptText(system, recent, asked));
    }
    co_return QString();
}

QCoro::Task<QString> DatabaseAiService::gemini(AiProviderConfig config, QString prompt)
{
    // The key is trimmed before the test, so one of blanks only counts as not configured and fails
    // before any request is made.
    const QString key = config.apiKey.trimmed();
    if (key.isEmpty())
        throw StateError(FailureKind::AiApiKeyNotConfigured, QStringLiteral("Gemini API key is not configured."),
                         {QStringLiteral("Gemini")});
    ProviderHttpClient::Request request;
    request.provider = AiProviderType::gemini;
    request.verb = "POST";
    // The key goes in a header: an address is repeated by transports, proxies and logs.
    request.url = QUrl(withoutTrailingSlashes(_geminiUrl) + QStringLiteral("/v1beta/models/") +
                       QString::fromLatin1(QUrl::toPercentEncoding(config.effectiveModel())) +
                       QStringLiteral(":generateContent"));
    // The model name in this address is percent-encoded, so a/b becomes a%2Fb and stays a single
    // path step.
    requireSafeAddress(request.url, AiProviderType::gemini);
    request.headers = {{"Content-Type", "application/json"}, {"x-goog-api-key", key.toUtf8()}};
    // Gives {"contents":[{"parts":[{"text":...}]}]}, with the whole conversation in the one text.
    request.body = compact({{QStringLiteral("contents"),
                             QJsonArray{QJsonObject{{QStringLiteral("parts"),
                                                     QJsonArray{QJsonObject{{QStringLiteral("text"), prompt}}}}}}}});
    request.timeoutMs = kChatTimeoutMs;
    ProviderHttpClient http(*_network);
    const ProviderHttpClient::Reply reply = co_await http.send(request);
    // Streamed text is taken only from a successful reply. With a status of 400 or more the code
    // goes on to replyObject(), which throws the request failure.
    if (reply.streamedText && reply.status < 400)
        co_return QString(*reply.streamedText);
    const QString label = QStringLiteral("Gemini");
    co_return answerAt(replyObject(reply, label),
                       {QStringLiteral("candidates"), 0, QStringLiteral("content"), QStringLiteral("parts"), 0,
                        QStringLiteral("text")},
                       label);
}

// Works like gemini() with the same checks, but the conversation is sent as a list of messages
// with roles.
QCoro::Task<QString> DatabaseAiService::openAi(AiProviderConfig config, QString system,
                                               QList<DatabaseAiMessage> history, QString question)
{
    const QString key = config.apiKey.trimmed();
    if (key.isEmpty())
        throw StateError(FailureKind::AiApiKeyNotConfigured, QStringLiteral("OpenAI API key is not configured."),
                         {QStringLiteral("OpenAI")});
    ProviderHttpClient::Request request;
    request.provider = AiProviderType::openai;
    request.verb = "POST";
    request.url = QUrl(withoutTrailingSlashes(_openAiUrl) + QStringLiteral("/v1/chat/completions"));
    requireSafeAddress(request.url, AiProviderType::openai);
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key.toUtf8()}};
    // Written by hand: the wire form puts "model" before "messages" and "role" before "content".
    auto message = [](const QString &role, const QString &content) {
        return "{\"role\":" + json::quoted(role).toUtf8() + ",\"content\":" + json::quoted(content).toUtf8() + "}";
    };
    // The order matters to the model: system prompt first, then the history from oldest to newest,
    // the new question last. Earlier roles are passed on exactly as stored in the messages.
    QList<QByteArray> messages{message(QStringLiteral("system"), system)};
    for (const DatabaseAiMessage &earlier : history)
        messages.append(message(earlier.role, earlier.content));
    messages.append(message(QStringLiteral("user"), question));
    // The model name needs quoting as much as the contents do, as an unescaped quote would break
    // the JSON text.
    request.body = "{\"model\":" + json::quoted(config.effectiveModel()).toUtf8() + ",\"messages\":[" +
                   messages.join(',') + "]}";
    request.timeoutMs = kChatTimeoutMs;
    ProviderHttpClient http(*_network);
    const ProviderHttpClient::Reply reply = co_await http.send(request);
    if (reply.streamedText && reply.status < 400)
        co_return QString(*reply.streamedText);
    const QString label = QStringLiteral("OpenAI");
    co_return answerAt(replyObject(reply, label),
                       {QStringLiteral("choices"), 0, QStringLiteral("message"), QStringLiteral("content")}, label);
}

QCoro::Task<QString> DatabaseAiService::ollama(AiProviderConfig config, QString prompt)
{
    ProviderHttpClient::Request request;
    request.provider = AiProviderType::ollama;
    request.verb = "POST";
    // The address comes from the configuration, unlike the two others, whose base addresses are
    // given to the constructor.
    request.url = QUrl(withoutTrailingSlashes(config.effectiveEndpoint()) + QStringLiteral("/api/generate"));
    request.headers = {{"Content-Type", "application/json"}};
    const QString key = config.apiKey.trimmed();
    // A key is optional here. The address is checked only when there is one to send, so a server
    // without a key can be used at an address the check would refuse.
    if (!key.isEmpty()) {
        requireSafeAddress(request.url, AiProviderType::ollama);
        request.headers.append({"Authorization", "Bearer " + key.toUtf8()});
    }
    // Turning streaming off asks for the answer as one JSON object, whose "response" member is
    // read below.
    request.body = "{\"model\":" + json::quoted(config.effectiveModel()).toUtf8() +
                   ",\"prompt\":" + json::quoted(prompt).toUtf8() + ",\"stream\":false}";
    request.timeoutMs = kOllamaTimeoutMs;
    ProviderHttpClient http(*_network);
    const ProviderHttpClient::Reply reply = co_await http.send(request);
    if (reply.streamedText && reply.status < 400)
        co_return QString(*reply.streamedText);
    const QString label = QStringLiteral("Ollama");
    co_return answerAt(replyObject(reply, label), {QStringLiteral("response")}, label);
}

std::optional<QString> DatabaseAiService::extractSql(const QString &answer)
{
    // The first fenced block wins, with or without the sql tag and in any letter case. The lazy
    // group stops at the nearest closing fence, so later blocks are not swallowed: a block tagged
    // SQL around SELECT 1; gives just SELECT 1;. An empty block gives an empty text, not nothing,
    // so callers have to test for that.
    static const QRegularExpression fenced(QStringLiteral("```(?:sql)?\\s*([\\s\\S]*?)```"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = fenced.match(answer); match.hasMatch())
        return match.captured(1).trimmed();
    // Without a fence, the whole answer counts as a statement if it begins with one of these
    // words. The word boundary keeps "Selected rows" out, and the last branch admits calls such as
    // db.users.find().
    static const QRegularExpression statement(
        QStringLiteral("^(?:(?:select|with|insert|update|delete|create|alter|drop|explain|show|pragma)\\b|db\\.\\w)"),
        QRegularExpression::CaseInsensitiveOption);
    // The pattern is anchored at the start, so leading blanks have to go before it is tried. A
    // sentence in front of the statement makes the result nothing.
    const QString trimmed = answer.trimmed();
    if (statement.match(trimmed).hasMatch())
        return trimmed;
    return std::nullopt;
}
