#pragma once

#include "features/sftp/sftp_transfer_record.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class PreferenceStore;

enum class SftpSymlinkMode { Skip, Follow, CopyLink };

// The transfer settings every SFTP tab reads when it opens.
struct SftpSettings {
    bool showHiddenFiles = false;
    int parallelTransfers = 2;
    bool preserveTimestamps = true;
    bool preservePermissions = true;
    bool useTemporaryTransferFiles = true;
    bool resumePartialTransfers = true;
    bool autoReconnectTransfers = true;
    int maxRetryCount = 2;
    qint64 bandwidthLimitBytesPerSecond = 0;
    QString transferSkipPatterns = QStringLiteral(".git,node_modules");
    SftpSymlinkMode symlinkCopyMode = SftpSymlinkMode::Skip;
};

// A host key the SFTP browser trusts for one address and port.
struct SftpTrustedKey {
    QString md5;    // "aa:bb:..." (16 pairs)
    QString sha256; // "SHA256:..."; empty for an entry stored without it
};

// What was recorded with a partial ".filepart": the source it belongs to and how much of
// it the destination surely holds. A part is resumed only for the same source.
struct SftpPartialRecord {
    qint64 sourceSize = 0;
    qint64 sourceModified = 0;
    qint64 confirmed = 0;
};

// The SFTP browser's preferences ("sftp." keys), one object for the whole process and
// shared by every SFTP tab. Every change reads, changes and writes its own key at once
// (the store is synchronous), so tabs never write back stale copies of each other's
// history, bookmarks or trusted keys.
class SftpPreferences {
public:
    explicit SftpPreferences(PreferenceStore &store);

    SftpSettings settings() const;
    // Writes the setting keys only.
    void saveSettings(const SftpSettings &settings);

    QStringList localBookmarks() const;
    QStringList remoteBookmarks(const QString &hostId) const;
    // Adds the folder, or removes it when it is there; returns the new list.
    QStringList toggleLocalBookmark(const QString &folder);
    QStringList toggleRemoteBookmark(const QString &hostId, const QString &folder);

    QList<SftpTransferRecord> history() const;
    // Puts the record first and keeps the newest 200.
    void record(const SftpTransferRecord &record);

    std::optional<SftpTrustedKey> trustedKey(const QString &trustKey) const;
    void trust(const QString &trustKey, const SftpTrustedKey &key);

    std::optional<SftpPartialRecord> partial(const QString &partPath) const;
    void setPartial(const QString &partPath, const SftpPartialRecord &record);
    void clearPartial(const QString &partPath);

    static constexpr int kHistoryLimit = 200;

private:
    QStringList list(const QString &key) const;
    QStringList toggle(const QString &key, const QString &folder);

    PreferenceStore &_store;
    QHash<QString, SftpPartialRecord> _partials;
};
