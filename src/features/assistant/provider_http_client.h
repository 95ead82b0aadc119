#pragma once

#include "features/assistant/ai_provider_config.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// Whether a provider key may travel to this address: over https, or to this machine.
bool providerKeySafeFor(const QUrl &url);

// One provider request: read as it arrives, capped, bounded in time from start to the
// complete answer. A redirect is followed only within the same origin, so a key or bearer
// never travels elsewhere. Failures are AiProviderError with our own words; the
// transport's text (which holds the address) goes only to the local log, without query.
class ProviderHttpClient {
public:
    static constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;

    struct Request {
        AiProviderType provider = AiProviderType::gemini;
        QByteArray verb = "GET";
        QUrl url;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int timeoutMs = 12000;
    };
    struct Reply {
        int status = 0;
        QByteArray body;
        // The answer's text when it came streamed (complete).
        std::optional<QString> streamedText;
    };
    // Called with the whole text so far each time a streamed answer grows.
    using Progress = std::function<void(const QString &text)>;

    explicit ProviderHttpClient(QNetworkAccessManager &network) : _network(network) {}

    QCoro::Task<Reply> send(Request request, Progress progress = {});

private:
    QNetworkAccessManager &_network;
};
