/*
 * Turns the bytes of a streamed answer into its text. feed gathers bytes until a line is whole,
 * takeLine strips the framing of the form, and takeEvent reads one JSON object and appends its
 * piece. Chunks may be cut anywhere, even inside a character, so a line is parsed when its break
 * arrives or at finish. The chunks must be fed in order and finish called after the last, before
 * complete and malformed are judged.
 */
#include "features/assistant/provider_stream_decoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A missing, empty or non-array value gives one whose toObject is empty, so the chains in
// takeEvent end in an empty string without a check at each step.
QJsonValue firstOf(const QJsonValue &list)
{
    return list.isArray() ? list.toArray().first() : QJsonValue();
}

} // namespace

std::optional<ProviderStreamDecoder::Form> ProviderStreamDecoder::formOf(const QByteArray &contentType)
{
    // Searched rather than compared, as parameters may follow: "text/event-stream; charset=utf-8"
    // is still an event stream.
    const QByteArray type = contentType.toLower();
    if (type.contains("text/event-stream"))
        return Form::EventStream;
    if (type.contains("ndjson") || type.contains("jsonl"))
        return Form::JsonLines;
    return std::nullopt;
}

bool ProviderStreamDecoder::feed(const QByteArray &bytes)
{
    _pending += bytes;
    bool grew = false;
    qsizetype end;
    while ((end = _pending.indexOf('\n')) >= 0) {
        const QByteArray line = _pending.left(end);
        _pending.remove(0, end + 1);
        // takeLine stands first on purpose: with grew first, the short circuit would skip the
        // remaining lines once one had added text.
        grew = takeLine(line) || grew;
    }
    return grew;
}

void ProviderStreamDecoder::finish()
{
    if (!_pending.trimmed().isEmpty())
        takeLine(_pending);
    _pending.clear();
}

bool ProviderStreamDecoder::takeLine(const QByteArray &raw)
{
    const QByteArray line = raw.trimmed();
    // What follows the end marker is ignored, so it can neither add text nor mark the stream
    // malformed.
    if (line.isEmpty() || _complete)
        return false;
    if (_form == Form::JsonLines)
        return takeEvent(line);
    if (!line.startsWith("data:"))
        return false; // "event:", "id:", comments
    const QByteArray data = line.mid(5).trimmed();
    if (data == "[DONE]") {
        _complete = true;
        return false;
    }
    return takeEvent(data);
}

bool ProviderStreamDecoder::takeEvent(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) {
        _malformed = true;
        return false;
    }
    const QJsonObject event = document.object();
    QString piece;
    switch (_provider) {
    case AiProviderType::openai: {
        const QJsonObject choice = firstOf(event.value(QLatin1String("choices"))).toObject();
        const QJsonValue delta = choice.value(QLatin1String("delta")).toObject().value(QLatin1String("content"));
        // A streamed chunk carries delta, a whole answer message. A chunk with neither text adds
        // nothing and is not malformed.
        piece = delta.isString() ? delta.toString()
                                 : choice.value(QLatin1String("message")).toObject().value(QLatin1String("content")).toString();
        break;
    }
    case AiProviderType::gemini:
        piece = firstOf(firstOf(event.value(QLatin1String("candidates")))
                            .toObject()
                            .value(QLatin1String("content"))
                            .toObject()
                            .value(QLatin1String("parts")))
                    .toObject()
                    .value(QLatin1String("text"))
                    .toString();
        break;
    case AiProviderType::ollama:
        piece = event.value(QLatin1String("response")).toString();
        // The closing object may carry text too; its piece is still appended below.
        if (event.value(QLatin1String("done")) == QJsonValue(true))
            _complete = true;
        break;
    }
    _text += piece;
    return !piece.isEmpty();
}
