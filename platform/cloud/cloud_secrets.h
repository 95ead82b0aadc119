#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Random tokens and codes, password hashes and the server's own key. Nothing secret is
// stored in clear: tokens and codes are kept as keyed digests, passwords as Argon2id
// strings, and the few secrets the server must read back (TOTP seeds) sealed with the key.
namespace secrets {

// 32 random bytes as unpadded base64url.
QString randomToken();
// Six decimal digits, uniform.
QString sixDigitCode();

struct PasswordLimits {
    unsigned long long opsLimit;
    size_t memLimit;
};
QString hashPassword(const QString &password, PasswordLimits limits);
bool verifyPassword(const QString &hash, const QString &password);

} // namespace secrets

// The key file "server.key" in the data folder (created on first start, mode 0600).
class ServerKey {
public:
    explicit ServerKey(const QString &dataDir);

    // Keyed digest (hex) for looking up tokens and codes without keeping them.
    QString digest(const QString &text) const;
    QString seal(const QByteArray &plain) const;
    std::optional<QByteArray> open(const QString &sealed) const;

private:
    QByteArray _key;
};
