#pragma once

#include <QString>
#include <optional>

class PreferenceStore;

// Every secret shared with a member is sealed for the vault key the cloud names for them,
// so whoever could change that record could read what is shared next. The owner's device
// pins each member's key fingerprint on first use, per project, and a changed key must be
// accepted before anything is sealed for it.
class MemberKeyPins {
public:
    enum class Check { New, Same, Changed };

    explicit MemberKeyPins(PreferenceStore &store) : _store(store) {}

    // "SHA256:" and the unpadded Base64 of the key's SHA-256; empty for no key.
    static QString fingerprint(const QString &publicKeyBase64);

    std::optional<QString> pinned(qint64 projectId, qint64 userId) const;
    Check check(qint64 projectId, qint64 userId, const QString &fingerprint) const;
    void pin(qint64 projectId, qint64 userId, const QString &fingerprint);

private:
    PreferenceStore &_store;
};
