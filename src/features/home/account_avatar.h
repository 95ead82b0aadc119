#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Where an avatar picture comes from. An address from the cloud is fetched only over
// https (or http on this machine); a data address is used only when it is a small
// image. Everything else shows the initials.
struct AvatarSource {
    enum class Kind { Initials, Inline, Remote };
    static constexpr qsizetype kMaxInlineBytes = 256 * 1024;

    Kind kind = Kind::Initials;
    QByteArray bytes; // Inline: the decoded image
    bool svg = false;
    QUrl url; // Remote

    // base: the origin relative addresses resolve against.
    static AvatarSource of(const std::optional<QString> &avatarUrl, const QUrl &base);
};

// Up to two upper-case initials of a name; the product's letter when there are none.
QString avatarInitials(const std::optional<QString> &name);
// The origin of an address (scheme, host, port), or the web app's address when it has none.
QUrl webAppBaseUrl(const QString &address);

// The account button's picture: the avatar, or initials while it loads or fails.
class AccountAvatar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRemoteBytes = 1024 * 1024;

    explicit AccountAvatar(QWidget *parent = nullptr);

    void setAccount(const QString &initials, const std::optional<QString> &avatarUrl, const QUrl &base);
    bool showsPicture() const { return !_picture.isNull(); }
    QString initials() const { return _initials; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setPicture(const QByteArray &bytes, bool svg);

    QString _initials;
    std::optional<QString> _address;
    QPixmap _picture;
    QNetworkAccessManager *_network = nullptr;
    QPointer<QNetworkReply> _reply;
};
