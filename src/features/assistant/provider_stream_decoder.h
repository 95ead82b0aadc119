#pragma once

#include "features/assistant/ai_provider_config.h"

#include <QByteArray>
#include <QString>

// Reads a provider answer that came in a streamed form although none was asked for:
// "data:" events ending with "[DONE]" (OpenAI and Gemini styles) or JSON lines ending
// with "done": true (Ollama). Fed as bytes arrive; the text grows with each event.
class ProviderStreamDecoder {
public:
    enum class Form { EventStream, JsonLines };

    ProviderStreamDecoder(AiProviderType provider, Form form) : _provider(provider), _form(form) {}
    // The form a content type names; none for a plain body.
    static std::optional<Form> formOf(const QByteArray &contentType);

    // Answers whether the text grew.
    bool feed(const QByteArray &bytes);
    // Everything fed, the last line included (a stream may end without a line break).
    void finish();
    const QString &text() const { return _text; }
    // The stream said it was over; a stream that ends before is cut.
    bool complete() const { return _complete; }
    // A line that was not the expected JSON.
    bool malformed() const { return _malformed; }

private:
    bool takeLine(const QByteArray &line);
    bool takeEvent(const QByteArray &json);

    AiProviderType _provider;
    Form _form;
    QByteArray _pending;
    QString _text;
    bool _complete = false;
    bool _malformed = false;
};
