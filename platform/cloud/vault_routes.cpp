#include "cloud_context.h"
#include "cloud_routes.h"

#include <sodium.h>

namespace {

struct VaultField {
    const char *key;
    int bytes;
};

// The vault as the app seals it: Base64 of the public key, the sealed private key
// (secret key plus the secret-box tag), the salt and the nonce.
constexpr VaultField kFields[] = {
    {"public_key", 32},
    {"encrypted_private_key", 48},
    {"private_key_salt", 16},
    {"private_key_nonce", 24},
};

// Exactly what the app reads back: padded Base64 in the standard or the URL-safe alphabet,
// canonical, of the field's length.
QString requiredBase64(const QJsonObject &body, const VaultField &field)
{
    const QString key = QLatin1String(field.key);
    const QString text = requiredText(body, key);
    QByteArray input = text.toLatin1();
    for (char &c : input) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    unsigned char decoded[64];
    size_t length = 0;
    const char *end = nullptr;
    if (input.size() % 4 != 0
        || sodium_base642bin(decoded, sizeof decoded, input.constData(), static_cast<size_t>(input.size()), nullptr,
                             &length, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != input.constData() + input.size() || length != static_cast<size_t>(field.bytes))
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"%1\" is not a valid vault value.").arg(key));
    return text;
}

} // namespace

// PUT "/auth/vault" stores the account's sealed vault as sent, once; POST "/auth/vault/reset"
// drops it together with every record sealed to it.
void registerVaultRoutes(CloudContext &context)
{
    using Method = QHttpServerRequest::Method;

    context.http.route(apiPath("/auth/vault"), Method::Put, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const QJsonObject body = jsonBody(request);
            QVariantList values;
            for (const VaultField &field : kFields)
                values.append(requiredBase64(body, field));
            values.append(session.userId);
            // Replacing a vault would leave every record sealed to it unreadable: that is the reset.
            const int stored = context.db
                                   .run(QStringLiteral("UPDATE users SET public_key = ?, encrypted_private_key = ?,"
                                                       " private_key_salt = ?, private_key_nonce = ?"
                                                       " WHERE id = ? AND public_key IS NULL"),
                                        values)
                                   .numRowsAffected();
            if (stored == 0)
                throw HttpError(HttpStatus::Conflict,
                                QStringLiteral("This account already has a vault. Reset the vault to create a new one."),
                                QStringLiteral("VAULT_EXISTS"));
            return jsonReply(context.accounts.userJson(session.userId));
        });
    });

    context.http.route(apiPath("/auth/vault/reset"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            context.db.transaction([&] {
                context.db.run(QStringLiteral("UPDATE users SET public_key = NULL, encrypted_private_key = NULL,"
                                              " private_key_salt = NULL, private_key_nonce = NULL WHERE id = ?"),
                               {session.userId});
                for (const auto &handler : context.vaultResetHandlers)
                    handler(session.userId);
            });
            return jsonReply(context.accounts.userJson(session.userId));
        });
    });
}
