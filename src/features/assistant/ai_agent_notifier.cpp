/*
 * Keeps the AI provider settings as observable state and carries chat requests to OpenAI, Gemini
 * or Ollama. A load fetches the settings and effective settings from the backend, opens each
 * sealed provider configuration through the vault and publishes the result in one step. Sending a
 * message and listing models then work from the active configuration in that state, so a key
 * becomes usable only after a load has opened it. A generation counter, raised by each load and
 * each clear, keeps an overtaken load from writing its result. Chat text passes through secret
 * redaction before it is put into a request body.
 */
#include "features/assistant/ai_agent_notifier.h"

#include "core/failure_kind.h"
#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "features/assistant/ai_provider_error.h"
#include "core/secret_redaction.h"
#include "vault/sealed_fields.h"
#include "vault/vault_access.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSet>
#include <algorithm>

namespace {

const QString kAiArea = QStringLiteral("ai_agent");
// Ollama is given longer than OpenAI and Gemini to answer a chat, but less time to list its
// models.
constexpr int kChatTimeoutMs = 45000;
constexpr int kOllamaChatTimeoutMs = 60000;
constexpr int kModelListTimeoutMs = 12000;
constexpr int kOllamaTagsTimeoutMs = 8000;
// The OpenAI request carries this many earlier messages, the latest ones, as far as they
// fit a request of kMaxOpenAiRequestBytes with the prompt.
constexpr int kOpenAiHistory = 12;
constexpr qsizetype kMaxOpenAiRequestBytes = 256 * 1024;

// Gives nothing for malformed JSON and also for valid JSON whose top level is not an object, such
// as an array. Model listing uses this form because it has a default to fall back on.
std::optional<QJsonObject> tryDecodeProviderResponse(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// The throwing form for chat replies, where there is no answer to fall back on. The label goes
// into the message and, separately, into the failure's arguments.
QJsonObject decodeProviderResponse(const QByteArray &body, const QString &label)
{
    std::optional<QJsonObject> object = tryDecodeProviderResponse(body);
    if (!object)
        throw StateError(FailureKind::AiInvalidResponse, label + QStringLiteral(" returned an invalid response."), {label});
    return *object;
}

// An empty array yields an undefined value and a non-array a null one. Both turn into an empty
// object or string in the conversions that follow, so callers can chain lookups without checking
// each level.
QJsonValue firstItem(const QJsonValue &list)
{
    return list.isArray() ? list.toArray().first() : QJsonValue();
}

// The callers append a path that begins with a slash, so a base ending in one or more slashes
// would otherwise give a doubled slash in the address.
QString stripTrailingSlashes(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// The prompt as it leaves: the context's system prompt first when one is given.
QString withContext(const QString &prompt, const std::optional<TerminalAiContext> &context)
{
    if (!context)
        return prompt;
    return context->toSystemPrompt() + QStringLiteral("\n\nUser question:\n") + prompt;
}

// Builds one chat message as JSON text. Redaction runs before quoting, so it sees the content as
// written rather than with JSON escapes. Returning the encoded bytes lets sendOpenAi count exactly
// what a message adds to the request.
QByteArray jsonMessage(const QString &role, const QString &content)
{
    return "{\"role\":" + json::quoted(role).toUtf8() + ",\"content\":" + json::quoted(redactSecrets(content)).toUtf8()
           + "}";
}

// The comparison is case-sensitive, so names starting with a capital letter come before those in
// lower case.
QStringList sortedUnique(QStringList names)
{
    names.removeDuplicates();
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    return names;
}

// Matches anywhere in the name, whatever its case: "text-embedding-004" is left out of the chat
// models because it contains "embedding".
bool isGeminiNonChatModel(const QString &name)
{
    const QString lower = name.toLower();
    for (const char *word : {"image", "imagen", "embedding", "aqa", "tts"})
        if (lower.contains(QLatin1String(word)))
            return true;
    return false;
}

// A lower score means an earlier place in the list, and the marks add up. "gemini-flash-latest"
// gets -100 - 50 = -150, "gemini-2.5-pro-preview" gets -25 + 10 = -15, and "gemini-1.5-pro" gets
// -25 + 100 = 75, which puts it behind both.
int geminiModelScore(const QString &name)
{
    const QString lower = name.toLower();
    int score = 0;
    if (lower.contains(QLatin1String("latest")))
        score -= 100;
    if (lower.contains(QLatin1String("flash")))
        score -= 50;
    if (lower.contains(QLatin1String("pro")))
        score -= 25;
    if (lower.contains(QLatin1String("preview")))
        score += 10;
    if (lower.contains(QLatin1String("1.5")))
        score += 100;
    return score;
}

} // namespace

QList<AiAgentSkill> AiAgentState::runnablePromptSkills() const
{
    QList<AiAgentSkill> runnable;
    for (const AiAgentSkill &skill : skills)
        if (skill.runnable())
            runnable << skill;
    return runnable;
}

// Each known provider gets an entry, so code that walks or looks up the map finds a configuration
// even for a provider the backend has not mentioned.
QMap<AiProviderType, AiProviderConfig> AiAgentState::blankConfigs()
{
    QMap<AiProviderType, AiProviderConfig> configs;
    for (AiProviderType provider : ai_provider::kAll)
        configs.insert(provider, AiProviderConfig::blank(provider));
    return configs;
}

// _http is built from *_network, so _network has to be declared before it in the class: members
// are initialised in declaration order, not in the order written here. The manager is a child of
// this object and is deleted with it.
AiAgentNotifier::AiAgentNotifier(Dependencies dependencies, QObject *parent)
    : StateNotifier(AiAgentState{}, parent),
      _d(std::move(dependencies)),
      _network(new QNetworkAccessManager(this)),
      _http(*_network)
{
}

AiAgentNotifier::~AiAgentNotifier() = default;

void AiAgentNotifier::report(const std::exception &failure, const QString &operation, const QVariantMap &context)
{
    _d.errors.report(failure, kAiArea, operation, context);
}

QCoro::Task<> AiAgentNotifier::load()
{
    // Raising the counter first makes a load that is still waiting outdated, and this load carries
    // its own number along to compare after its waits.
    const quint64 generation = ++_loadGeneration;
    co_await runLoad(generation);
}

void AiAgentNotifier::clear()
{
    // Without this, a load still in progress would fill the state again after it was cleared.
    ++_loadGeneration;
    setState(AiAgentState{});
}

// Collects everything in local variables across the waits and touches the shared state only at the
// start and the end. A failure to open one provider's configuration stays with that provider,
// while a failed settings request ends the whole load.
QCoro::Task<> AiAgentNotifier::runLoad(quint64 generation)
{
    const TaskScope::Guard guard = _tasks.guard();
    // Starts from the current state, so the previous providers and skills stay in place while the
    // new ones are fetched.
    AiAgentState loading = state();
    loading.loading = true;
    setState(loading);
    try {
        const QJsonObject settings = co_await guard(_d.api.get(QStringLiteral("/ai/settings")));
        const QJsonObject effectiveJson = co_await guard(_d.api.get(QStringLiteral("/ai/effective-settings")));
        const AiEffectiveSettings effective = AiEffectiveSettings::fromJson(effectiveJson);
        AiProviderType active = effective.preferences.activeProvider;
        AiAgentPreferences preferences = effective.preferences;
        QMap<AiProviderType, AiProviderConfig> configs = AiAgentState::blankConfigs();
        const QJsonValue providerSettings = settings.value(QLatin1String("provider_settings"));
        // A missing or non-array value converts to an empty array, which leaves the blank
        // configurations as they are.
        for (const QJsonValue &item : providerSettings.toArray()) {
            if (!item.isObject())
                continue;
            const QJsonObject entry = item.toObject();
            const QJsonValue providerId = entry.value(QLatin1String("provider"));
            const AiProviderType provider = ai_provider::fromId(providerId.isString() ? providerId.toString() : QString());
            // Only the JSON literal true counts. Entries without it leave the provider's blank
            // configuration untouched.
            if (entry.value(QLatin1String("api_key_configured")) != QJsonValue(true))
                continue;
            AiProviderConfig config = configs.value(provider);
            // Set before the vault is tried, so a configuration that cannot be opened still counts
            // as present on the backend. A locked vault therefore does not make the fallback
            // further down switch the user to another provider.
            config.backendConfigured = true;
            const std::optional<QString> blob = json::textOrNone(entry, QStringLiteral("encrypted_config"));
            const std::optional<QString> nonce = json::textOrNone(entry, QStringLiteral("nonce"));
            const std::optional<QString> key = json::textOrNone(entry, QStringLiteral("encrypted_key"));
            // The three error codes tell the cases apart: parts of the sealed item are absent, the
            // vault is locked, or opening failed with an exception.
            if (!sealed::complete(blob, nonce, key)) {
                config.decryptError = QStringLiteral("missing_encrypted_config");
            } else if (!_d.vault.unlocked()) {
                config.decryptError = QStringLiteral("vault_locked");
            } else {
                try {
                    // An empty result is treated like a locked vault, although the vault was
                    // unlocked at the check above; the wait leaves time for that to change.
                    const std::optional<QJsonObject> opened = co_await guard(_d.vault.openItem(*blob, *key, *nonce));
                    if (opened)
                        config = AiProviderConfig::fromSecretJson(provider, *opened);
                    else
                        config.decryptError = QStringLiteral("vault_locked");
                } catch (const std::exception &failure) {
                    // Reported and noted on this provider only, so the loop goes on and the
                    // remaining providers still load.
                    report(failure, QStringLiteral("aiAgent.decryptProviderConfig"),
                           {{QStringLiteral("provider"), ai_provider::id(provider)}});
                    config.decryptError = QStringLiteral("decrypt_failed");
                }
            }
            configs.insert(provider, config);
        }
        // Applied before the fallback is chosen, so the preferred model goes to the provider it
        // was saved with and not to a replacement. A blank preference leaves the configuration's
        // own model.
        if (const QString model = preferences.defaultModel.trimmed(); !model.isEmpty())
            configs[active].model = model;
        // The preferred provider has no key on the backend, so the first one in kAll order that
        // has one takes its place. If none has one, the preference stands and nothing is saved.
        if (!configs.value(active).backendConfigured) {
            AiProviderType fallback = active;
            for (AiProviderType provider : ai_provider::kAll)
                if (configs.value(provider).backendConfigured) {
                    fallback = provider;
                    break;
                }
            if (fallback != active) {
                active = fallback;
                // The model has to change together with the provider, since the saved model name
                // belongs to the old one.
                preferences = preferences.withProvider(fallback, configs.value(fallback).effectiveModel());
                // Saves the switched preference without making the load wait for it; a failure is
                // only reported. The lambda captures nothing and takes what it needs as
                // parameters, because a coroutine keeps its parameters in its own frame while
                // captures would be gone with the temporary lambda. The body and the provider name
                // are passed by value for the same reason.
                _tasks.start(
                    [](ApiService &api, ErrorSink &errors, QJsonObject body, QString provider) -> QCoro::Task<> {
                        try {
                            co_await api.put(QStringLiteral("/ai/preferences"), body);
                        } catch (const std::exception &failure) {
                            errors.report(failure, kAiArea, QStringLiteral("aiAgent.saveFallbackProviderPreference"),
                                          {{QStringLiteral("provider"), provider}});
                        }
                    }(_d.api, _d.errors, preferences.toApiJson(), ai_provider::id(fallback)),
                    kAiArea, QStringLiteral("aiAgent.saveFallbackProviderPreference"));
            }
        }
        // A load begun earlier (with the vault still locked, say) never wins over a later one.
        if (generation != _loadGeneration)
            co_return;
        // Built afresh and set once, so configurations, preferences, skills and limits change
        // together and observers see no mixture of two loads.
        AiAgentState next;
        next.activeProvider = active;
        next.configs = configs;
        next.preferences = preferences;
        next.skills = effective.skills;
        next.limits = effective.limits;
        setState(next);
    } catch (const std::exception &failure) {
        // A cancelled load ends without a report and without touching the state.
        if (guard.cancelled())
            co_return;
        report(failure, QStringLiteral("aiAgent.loadSettings"));
        // An overtaken load has its failure reported, but it must not clear the loading flag,
        // which by now belongs to the newer load.
        if (generation != _loadGeneration)
            co_return;
        // The earlier settings survive a failed load; only the flag changes.
        AiAgentState kept = state();
        kept.loading = false;
        setState(kept);
    }
}

// The model chosen for this message wins; a blank choice falls back to the configuration's own.
QString AiAgentNotifier::effectiveModel(const AiProviderConfig &config, const QString &chosen)
{
    const QString trimmed = chosen.trimmed();
    return trimmed.isEmpty() ? config.effectiveModel() : trimmed;
}

// Hands the message to the active provider's sender. The history goes only to OpenAI; Gemini and
// Ollama receive just the prompt with its context. Arguments are taken by value, so they stay
// valid in the coroutine while the request is under way.
QCoro::Task<QString> AiAgentNotifier::sendMessage(QList<AiAgentMessage> history, QString chosenModel, QString prompt,
                                                  std::optional<TerminalAiContext> context,
                                                  ProviderHttpClient::Progress progress)
{
    // A copy taken before the first wait, so a load that finishes meanwhile cannot change the
    // provider or key of a request already being sent.
    const AiProviderConfig config = state().activeConfig();
    // Ollama may go ahead unconfigured, because sendOllama treats its key as optional.
    if (!config.configured && config.provider != AiProviderType::ollama)
        throw StateError(FailureKind::AiConfigureProvider,
                         QStringLiteral("Configure ") + ai_provider::label(config.provider) + QStringLiteral(" before sending."),
                         {ai_provider::label(config.provider)});
    const QString model = effectiveModel(config, chosenModel);
    switch (config.provider) {
    case AiProviderType::openai:
        co_return co_await sendOpenAi(config, model, history, prompt, context, progress);
    case AiProviderType::ollama:
        co_return co_await sendOllama(config, model, prompt, context, progress);
    case AiProviderType::gemini:
        break;
    }
    co_return co_await sendGemini(config, model, prompt, context, progress);
}

QCoro::Task<QString> AiAgentNotifier::sendOpenAi(AiProviderConfig config, QString model, QList<AiAgentMessage> history,
                                                 QString prompt, std::optional<TerminalAiContext> context,
                                                 ProviderHttpClient::Progress progress)
{
    const QString key = config.apiKey.trimmed();
    if (key.isEmpty())
        throw StateError(FailureKind::AiApiKeyRequired, QStringLiteral("API key required."));
    // The final order is the context's system message, the earlier messages from oldest to newest,
    // then the new prompt.
    QList<QByteArray> messages;
    if (context)
        messages << jsonMessage(QStringLiteral("system"), context->toSystemPrompt());
    // Encoded before the history is looked at, so its size is reserved first. The prompt itself is
    // not shortened: if it uses up the limit, it goes out without earlier messages.
    const QByteArray asked = jsonMessage(QStringLiteral("user"), prompt);
    // Counts encoded UTF-8 bytes with quotes and escapes, not characters.
    qsizetype bytes = asked.size();
    for (const QByteArray &message : messages)
        bytes += message.size();
    // Newest first: the earlier messages that still fit, in their order.
    QList<QByteArray> earlier;
    // With 20 messages, i runs from 19 down to 8, which is twelve. With 5, the lower bound would
    // be -7 and is raised to 0.
    for (qsizetype i = history.size() - 1; i >= std::max<qsizetype>(0, history.size() - kOpenAiHistory); --i) {
        const AiAgentMessage &message = history[i];
        // Roles other than "assistant" are sent as "user", so a history entry cannot act as a
        // system message.
        QByteArray item = jsonMessage(message.role == QLatin1String("assistant") ? QStringLiteral("assistant")
                                                                                  : QStringLiteral("user"),
                                      message.content);
        // The extra byte is the comma that joins this message to the next one.
        bytes += item.size() + 1;
        // Ends the walk rather than skipping one long message, so what is sent has no gap in the
        // conversation.
        if (bytes > kMaxOpenAiRequestBytes)
            break;
        earlier.prepend(std::move(item));
    }
    messages << earlier << asked;
    ProviderHttpClient::Request request;
    request.provider = AiProviderType::openai;
    request.verb = "POST";
    request.url = QUrl(stripTrailingSlashes(_d.openAiUrl) + QStringLiteral("/v1/chat/completions"));
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key.toUtf8()}};
    request.body = "{\"model\":" + json::quoted(model).toUtf8() + ",\"messages\":[" + messages.join(',') + "]}";
    request.timeoutMs = kChatTimeoutMs;
    const ProviderHttpClient::Reply reply = co_await _http.send(request, progress);
    if (reply.status >= 400)
        throw StateError(FailureKind::AiRequestFailed, QStringLiteral("OpenAI request failed (%1).").arg(reply.status),
                         {QStringLiteral("OpenAI"), QString::number(reply.status)});
    // When the client has already gathered the text from a stream, that is the answer and the body
    // is not parsed. The other two senders do the same.
    if (reply.streamedText)
        co_return *reply.streamedText;
    const QJsonObject body = decodeProviderResponse(reply.body, QStringLiteral("OpenAI"));
    // Reads choices[0].message.content. A step that is missing or of the wrong type gives an empty
    // string; only a body that is not a JSON object throws.
    co_return firstItem(body.value(QLatin1String("choices")))
        .toObject()
        .value(QLatin1String("message"))
        .toObject()
        .value(QLatin1String("content"))
        .toString();
}

// The request holds a single text part, so the context's system prompt is placed in front of the
// question inside that text, and redaction covers both together.
QCoro::Task<QString> AiAgentNotifier::sendGemini(AiProviderConfig config, QString model, QString prompt,
                                                 std::optional<TerminalAiContext> context,
                                                 ProviderHttpClient::Progress progress)
{
    const QString key = config.apiKey.trimmed();
    if (key.isEmpty())
        throw StateError(FailureKind::AiApiKeyRequired, QStringLiteral("API key required."));
    ProviderHttpClient::Request request;
    request.provider = AiProviderType::gemini;
    request.verb = "POST";
    // The key travels in a header, never in the address (which transports and logs repeat).
    request.url = QUrl(stripTrailingSlashes(_d.geminiUrl) + QStringLiteral("/v1beta/models/") + model
                       + QStringLiteral(":generateContent"));
    request.headers = {{"Content-Type", "application/json"}, {"x-goog-api-key", key.toUtf8()}};
    request.body = "{\"contents\":[{\"parts\":[{\"text\":" + json::quoted(redactSecrets(withContext(prompt, context))).toUtf8()
                   + "}]}]}";
    request.timeoutMs = kChatTimeoutMs;
    const ProviderHttpClient::Reply reply = co_await _http.send(request, progress);
    // Has to come before the general check, which would also catch 404 and hide the advice to
    // choose another model.
    if (reply.status == 404)
        throw StateError(FailureKind::AiGeminiModelNotFound,
                         QStringLiteral("Gemini model \"") + model
                             + QStringLiteral("\" was not found. Open the model dropdown and choose an available model."),
                         {model});
    if (reply.status >= 400)
        throw StateError(FailureKind::AiRequestFailed, QStringLiteral("Gemini request failed (%1).").arg(reply.status),
                         {QStringLiteral("Gemini"), QString::number(reply.status)});
    if (reply.streamedText)
        co_return *reply.streamedText;
    const QJsonObject body = decodeProviderResponse(reply.body, QStringLiteral("Gemini"));
    // Reads candidates[0].content.parts[0].text, so further candidates or parts are ignored. As
    // with OpenAI, a missing step gives an empty string.
    co_return firstItem(firstItem(body.value(QLatin1String("candidates")))
                            .toObject()
                            .value(QLatin1String("content"))
                            .toObject()
                            .value(QLatin1String("parts")))
        .toObject()
        .value(QLatin1String("text"))
        .toString();
}

// The address comes from the provider's configuration instead of the notifier's dependencies, and
// the key is optional.
QCoro::Task<QString> AiAgentNotifier::sendOllama(AiProviderConfig config, QString model, QString prompt,
                                                 std::optional<TerminalAiContext> context,
                                                 ProviderHttpClient::Progress progress)
{
    ProviderHttpClient::Request request;
    request.provider = AiProviderType::ollama;
    request.verb = "POST";
    request.url = QUrl(stripTrailingSlashes(config.effectiveEndpoint()) + QStringLiteral("/api/generate"));
    request.headers = {{"Content-Type", "application/json"}};
    const QString key = config.apiKey.trimmed();
    if (!key.isEmpty()) {
        // Checked only when there is a key to protect, and before anything is sent. Without a key
        // the request goes to the configured address with no Authorization header.
        if (!providerKeySafeFor(request.url))
            throw AiProviderError(AiProviderError::Kind::InsecureKeyAddress, QStringLiteral("Ollama"));
        request.headers.append({"Authorization", "Bearer " + key.toUtf8()});
    }
    // Ollama streams by default; "stream":false asks for the whole answer as one JSON object,
    // which is what the parsing below reads.
    request.body = "{\"model\":" + json::quoted(model).toUtf8() + ",\"prompt\":"
                   + json::quoted(redactSecrets(withContext(prompt, context))).toUtf8() + ",\"stream\":false}";
    request.timeoutMs = kOllamaChatTimeoutMs;
    const ProviderHttpClient::Reply reply = co_await _http.send(request, progress);
    if (reply.status >= 400)
        throw StateError(FailureKind::AiRequestFailed, QStringLiteral("Ollama request failed (%1).").arg(reply.status),
                         {QStringLiteral("Ollama"), QString::number(reply.status)});
    if (reply.streamedText)
        co_return *reply.streamedText;
    const QJsonObject body = decodeProviderResponse(reply.body, QStringLiteral("Ollama"));
    co_return body.value(QLatin1String("response")).toString();
}

// The score decides first and the name breaks ties, so two names compare as equal only when they
// are the same and the order is fixed. "gemini-2.5-flash" (-50) comes before "gemini-2.5-pro"
// (-25), and both before "gemini-1.5-flash" (50).
int AiAgentNotifier::compareGeminiModels(const QString &a, const QString &b)
{
    const int scoreA = geminiModelScore(a);
    const int scoreB = geminiModelScore(b);
    if (scoreA != scoreB)
        return scoreA < scoreB ? -1 : 1;
    return a.compare(b);
}

// The returned list holds at least one name. A missing key, an error status, an unreadable body or
// a list with nothing suitable gives the provider's default model instead of an exception; a
// failure thrown while sending still reaches the caller.
QCoro::Task<QStringList> AiAgentNotifier::loadModelsForActiveProvider()
{
    const AiProviderConfig config = state().activeConfig();
    const QString fallback = ai_provider::defaultModel(config.provider);
    const QString key = config.apiKey.trimmed();
    ProviderHttpClient::Request request;
    request.provider = config.provider;
    switch (config.provider) {
    case AiProviderType::ollama:
        request.url = QUrl(stripTrailingSlashes(config.effectiveEndpoint()) + QStringLiteral("/api/tags"));
        request.timeoutMs = kOllamaTagsTimeoutMs;
        break;
    case AiProviderType::openai:
        // Without a key nothing is sent, and the same holds for Gemini below.
        if (key.isEmpty())
            co_return QStringList{fallback};
        request.url = QUrl(stripTrailingSlashes(_d.openAiUrl) + QStringLiteral("/v1/models"));
        request.headers = {{"Authorization", "Bearer " + key.toUtf8()}};
        request.timeoutMs = kModelListTimeoutMs;
        break;
    case AiProviderType::gemini:
        if (key.isEmpty())
            co_return QStringList{fallback};
        request.url = QUrl(stripTrailingSlashes(_d.geminiUrl) + QStringLiteral("/v1beta/models"));
        request.headers = {{"x-goog-api-key", key.toUtf8()}};
        request.timeoutMs = kModelListTimeoutMs;
        break;
    }
    const ProviderHttpClient::Reply reply = co_await _http.send(request);
    // An error status skips the parsing, since an error body can be a valid JSON object too.
    const std::optional<QJsonObject> body = reply.status < 400 ? tryDecodeProviderResponse(reply.body) : std::nullopt;
    // OpenAI puts its models under "data", while Gemini and Ollama both use "models".
    const QString listKey = config.provider == AiProviderType::openai ? QStringLiteral("data") : QStringLiteral("models");
    if (!body || !body->value(listKey).isArray())
        co_return QStringList{fallback};
    QStringList names;
    for (const QJsonValue &item : body->value(listKey).toArray()) {
        if (!item.isObject())
            continue;
        const QJsonObject model = item.toObject();
        switch (config.provider) {
        case AiProviderType::ollama:
            if (model.value(QLatin1String("name")).isString())
                names << model.value(QLatin1String("name")).toString();
            break;
        case AiProviderType::openai: {
            const QJsonValue id = model.value(QLatin1String("id"));
            // The list is narrowed by how an id begins: "gpt-4o" and "o1" stay, while "whisper-1"
            // is dropped.
            if (id.isString() && (id.toString().startsWith(QLatin1String("gpt")) || id.toString().startsWith(QLatin1Char('o'))))
                names << id.toString();
            break;
        }
        case AiProviderType::gemini: {
            const QJsonValue methods = model.value(QLatin1String("supportedGenerationMethods"));
            const QJsonValue name = model.value(QLatin1String("name"));
            // Keeps only models that support the call sendGemini makes. The break leaves the
            // switch, not the loop, so the next model is still examined.
            if (!methods.isArray() || !methods.toArray().contains(QStringLiteral("generateContent")) || !name.isString())
                break;
            QString id = name.toString();
            // Turns "models/gemini-2.5-flash" into "gemini-2.5-flash"; 7 is the length of
            // "models/". sendGemini puts that part back into the address, so leaving it here would
            // double it.
            if (const qsizetype at = id.indexOf(QLatin1String("models/")); at >= 0)
                id.remove(at, 7);
            if (!isGeminiNonChatModel(id))
                names << id;
            break;
        }
        }
    }
    // Gemini names are ordered by preference, with the most suitable first; the other providers'
    // names are sorted by name alone.
    if (config.provider == AiProviderType::gemini) {
        names.removeDuplicates();
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return compareGeminiModels(a, b) < 0; });
    } else {
        names = sortedUnique(names);
    }
    // Reached when the provider answered properly but no entry passed the filters.
    if (names.isEmpty())
        names << fallback;
    co_return names;
}
