/*
 * Turns a user's avatar address into a small rounded picture and paints initials whenever there is
 * none. The address is first sorted into an inline image, a web download or neither; AccountAvatar
 * then decodes the bytes at once or when the reply finishes. Both ways end in setPicture, which
 * leaves the initials showing if the data cannot be read. The current reply is remembered so that
 * a late answer for an earlier address is dropped.
 */
#include "features/home/account_avatar.h"

#include "config/app_config.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace {

constexpr int kSide = 36;

bool isLoopbackHost(const QString &host)
{
    // QHostAddress parses only literal addresses and looks nothing up, so the name has to be
    // matched separately.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool fetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // A data address that inlineImage refused has no host either, so it ends here and the initials
    // are shown.
    if (url.host().isEmpty())
        return false;
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

// "data:image/<type>[;params],<payload>"; nothing when it is not one.
std::optional<AvatarSource> inlineImage(const QString &address)
{
    const qsizetype comma = address.indexOf(QLatin1Char(','));
    // Bounds the text before any decoding: base64 writes 3 bytes as 4 characters, so 262144 bytes
    // take about 349525, and 1024 more leave room for the header.
    if (comma < 0 || address.size() > AvatarSource::kMaxInlineBytes * 4 / 3 + 1024)
        return std::nullopt;
    const QString header = address.left(comma).mid(5); // after "data:"
    const QStringList parts = header.split(QLatin1Char(';'));
    const QString mediaType = parts.first().trimmed().toLower();
    // Only the parameters after the media type are searched: "image/png;base64" splits into the
    // type "image/png" and the flag.
    const bool base64 = parts.mid(1).contains(QStringLiteral("base64"), Qt::CaseInsensitive);
    const QByteArray payload = address.mid(comma + 1).toLatin1();
    QByteArray bytes;
    if (base64) {
        auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        bytes = *decoded;
    } else {
        bytes = QByteArray::fromPercentEncoding(payload);
    }
    // The limit on the text is loose, so the decoded size is checked against the exact one.
    if (bytes.isEmpty() || bytes.size() > AvatarSource::kMaxInlineBytes)
        return std::nullopt;
    AvatarSource source;
    source.kind = AvatarSource::Kind::Inline;
    source.bytes = bytes;
    source.svg = mediaType.contains(QLatin1String("svg"));
    return source;
}

} // namespace

AvatarSource AvatarSource::of(const std::optional<QString> &avatarUrl, const QUrl &base)
{
    const QString address = avatarUrl.value_or(QString()).trimmed();
    if (address.isEmpty())
        return {};
    if (address.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive))
        if (auto image = inlineImage(address))
            return *image;
    const QUrl parsed(address, QUrl::StrictMode);
    if (!parsed.isValid())
        return {};
    // A relative address takes its scheme and host from base. The check below runs on the result,
    // so a base that may not be fetched from rules out its relative addresses too.
    const QUrl resolved = parsed.scheme().isEmpty() ? base.resolved(parsed) : parsed;
    if (!fetchable(resolved))
        return {};
    AvatarSource source;
    source.kind = Kind::Remote;
    source.url = resolved;
    return source;
}

QString avatarInitials(const std::optional<QString> &name)
{
    const QString fallback = QStringLiteral("T");
    const QString text = name.value_or(QString()).trimmed();
    if (text.isEmpty())
        return fallback;
    QString initials;
    // Uses the first two words, so "ada king lovelace" gives "AK". A character outside the 16-bit
    // range takes two code units, and cutting between them would leave half a character.
    for (const QString &part : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).mid(0, 2))
        initials += part.left(part.at(0).isHighSurrogate() ? 2 : 1);
    initials = initials.toUpper();
    return initials.isEmpty() ? fallback : initials;
}

QUrl webAppBaseUrl(const QString &address)
{
    const QUrl url(address.trimmed());
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
        QUrl origin;
        origin.setScheme(url.scheme());
        origin.setHost(url.host());
        // port() is -1 when the address names none, and setPort(-1) keeps it unset. Path, query
        // and user info are left behind.
        origin.setPort(url.port());
        return origin;
    }
    return QUrl(AppConfig::webAppUrl());
}

AccountAvatar::AccountAvatar(QWidget *parent) : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    // Clicks pass through to the widget underneath, such as the account button this one covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AccountAvatar::setAccount(const QString &initials, const std::optional<QString> &avatarUrl, const QUrl &base)
{
    _initials = initials;
    update();
    // An unchanged address keeps its picture or its running download, so callers may repeat this
    // call on every state change.
    if (avatarUrl == _address)
        return;
    _address = avatarUrl;
    _picture = {};
    // abort() makes the old reply emit finished, whose handler sees the error and leaves the
    // picture alone.
    if (_reply)
        _reply->abort();
    const AvatarSource source = AvatarSource::of(avatarUrl, base);
    if (source.kind == AvatarSource::Kind::Inline) {
        setPicture(source.bytes, source.svg);
        return;
    }
    if (source.kind != AvatarSource::Kind::Remote)
        return;
    if (!_network)
        _network = new QNetworkAccessManager(this);
    QNetworkRequest request(source.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(10000);
    QNetworkReply *reply = _network->get(request);
    _reply = reply;
    const bool svg = source.url.path().toLower().endsWith(QLatin1String(".svg"));
    // Stops a body above 1 MiB while it is still arriving. The abort ends in finished with an
    // error, so the initials stay.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxRemoteBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, svg] {
        reply->deleteLater();
        // A reply that was replaced by a newer request must not overwrite the newer picture.
        if (reply != _reply || reply->error() != QNetworkReply::NoError)
            return;
        setPicture(reply->readAll(), svg);
    });
}

void AccountAvatar::setPicture(const QByteArray &bytes, bool svg)
{
    const qreal ratio = devicePixelRatioF();
    QPixmap picture;
    if (svg) {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid())
            return;
        // The pixmap is sized in device pixels: at a ratio of 2 it is 72 by 72 and is still drawn
        // as 36 by 36.
        picture = QPixmap(QSize(kSide, kSide) * ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        renderer.render(&painter);
    } else if (!picture.loadFromData(bytes)) {
        return;
    } else {
        // Fills the square and lets the longer side overflow: at ratio 1 a 100 by 50 image becomes
        // 72 by 36.
        picture = picture.scaled(QSize(kSide, kSide) * ratio, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    picture.setDevicePixelRatio(ratio);
    _picture = picture;
    update();
}

void AccountAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(), 7, 7);
    painter.setClipPath(clip);
    painter.fillRect(rect(), QColor(QStringLiteral("#6B463B")));
    if (!_picture.isNull()) {
        const QSizeF size = _picture.deviceIndependentSize();
        // Centres the picture, so an overflowing one starts at a negative offset: (36 - 72) / 2 =
        // -18 cuts 18 pixels from each side through the clip.
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), _picture);
        return;
    }
    QFont font = this->font();
    font.setPixelSize(20);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, _initials);
}
