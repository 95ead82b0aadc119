/*
 * Maps settings, bookmarks, transfer history and trusted host keys onto entries of the preference
 * store, and keeps records of partial transfers in memory. Reads go to the store afresh, with
 * defaults or empty lists standing in for absent keys. Bookmarks and history are string lists
 * changed by reading the list, editing it and writing it back whole. A trusted key is spread over
 * two lists of "key|value" texts joined by the same trust key, with the MD5 list deciding whether
 * the key is known.
 */
#include "features/sftp/sftp_preferences.h"

#include "storage/preference_store.h"

namespace {

const QString kShowHidden = QStringLiteral("sftp.showHiddenFiles");
const QString kParallel = QStringLiteral("sftp.parallelTransfers");
const QString kTimestamps = QStringLiteral("sftp.preserveTimestamps");
const QString kPermissions = QStringLiteral("sftp.preservePermissions");
const QString kTemporary = QStringLiteral("sftp.useTemporaryTransferFiles");
const QString kResume = QStringLiteral("sftp.resumePartialTransfers");
const QString kReconnect = QStringLiteral("sftp.autoReconnectTransfers");
const QString kRetries = QStringLiteral("sftp.maxRetryCount");
const QString kBandwidth = QStringLiteral("sftp.bandwidthLimitBytesPerSecond");
const QString kSkip = QStringLiteral("sftp.transferSkipPatterns");
const QString kSymlinks = QStringLiteral("sftp.symlinkCopyMode");
const QString kLocalBookmarks = QStringLiteral("sftp.localBookmarks");
// A prefix: the host id is appended, so hosts keep separate bookmark lists.
const QString kRemoteBookmarks = QStringLiteral("sftp.remoteBookmarks.");
const QString kHistory = QStringLiteral("sftp.transferHistory");
const QString kFingerprints = QStringLiteral("sftp.knownHostFingerprints");
// The same trust keys with the SHA-256 of the whole host key beside the MD5 one.
const QString kSha256Fingerprints = QStringLiteral("sftp.knownHostSha256Fingerprints");

// The stored spelling of a mode. settings() compares against the same words, so a changed word
// here must change there too, or a saved mode reads back as Skip.
const char *symlinkName(SftpSymlinkMode mode)
{
    switch (mode) {
    case SftpSymlinkMode::Follow:
        return "follow";
    case SftpSymlinkMode::CopyLink:
        return "copyLink";
    case SftpSymlinkMode::Skip:
        break;
    }
    return "skip";
}

// "key|value" entries; texts that do not split into two parts are passed over, and a
// later entry replaces an earlier one of the same key.
QHash<QString, QString> pairs(const QStringList &entries)
{
    QHash<QString, QString> map;
    for (const QString &entry : entries) {
        // "h|aa:bb" gives two parts and is kept; "h" gives one and "h|a|b" three, so both are
        // dropped. "h|" still gives two, the second empty.
        const QStringList parts = entry.split(QLatin1Char('|'));
        if (parts.size() == 2)
            map.insert(parts.at(0), parts.at(1));
    }
    return map;
}

QStringList withPair(QStringList entries, const QString &key, const QString &value)
{
    // Compares the text before the first "|" and removes every entry of that key, so the list
    // holds one entry for it after the append. Neither key nor value may contain "|", or pairs()
    // would not read the entry back.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                      [&](const QString &entry) { return entry.section(QLatin1Char('|'), 0, 0) == key; }),
        entries.end());
    entries.append(key + QLatin1Char('|') + value);
    return entries;
}

} // namespace

SftpPreferences::SftpPreferences(PreferenceStore &store) : _store(store) {}

SftpSettings SftpPreferences::settings() const
{
    // The struct's own initial values serve as the fallbacks below, so a default is changed in the
    // header alone.
    SftpSettings settings;
    const auto boolean = [this](const QString &key, bool fallback) {
        // An absent key gives no value and takes the fallback, while a stored false or 0 is kept.
        const auto value = _store.value(key);
        return value ? value->toBool() : fallback;
    };
    const auto integer = [this](const QString &key, qint64 fallback) {
        const auto value = _store.value(key);
        return value ? value->toLongLong() : fallback;
    };
    settings.showHiddenFiles = boolean(kShowHidden, settings.showHiddenFiles);
    settings.parallelTransfers = int(integer(kParallel, settings.parallelTransfers));
    settings.preserveTimestamps = boolean(kTimestamps, settings.preserveTimestamps);
    settings.preservePermissions = boolean(kPermissions, settings.preservePermissions);
    settings.useTemporaryTransferFiles = boolean(kTemporary, settings.useTemporaryTransferFiles);
    settings.resumePartialTransfers = boolean(kResume, settings.resumePartialTransfers);
    settings.autoReconnectTransfers = boolean(kReconnect, settings.autoReconnectTransfers);
    settings.maxRetryCount = int(integer(kRetries, settings.maxRetryCount));
    settings.bandwidthLimitBytesPerSecond = integer(kBandwidth, settings.bandwidthLimitBytesPerSecond);
    if (const auto skip = _store.value(kSkip))
        settings.transferSkipPatterns = skip->toString();
    // An absent or unknown mode matches neither word and ends as Skip.
    const QString mode = _store.value(kSymlinks).value_or(QVariant()).toString();
    settings.symlinkCopyMode = mode == QLatin1String("follow")     ? SftpSymlinkMode::Follow
                             : mode == QLatin1String("copyLink") ? SftpSymlinkMode::CopyLink
                                                                 : SftpSymlinkMode::Skip;
    return settings;
}

void SftpPreferences::saveSettings(const SftpSettings &settings)
{
    _store.setValue(kShowHidden, settings.showHiddenFiles);
    _store.setValue(kParallel, settings.parallelTransfers);
    _store.setValue(kTimestamps, settings.preserveTimestamps);
    _store.setValue(kPermissions, settings.preservePermissions);
    _store.setValue(kTemporary, settings.useTemporaryTransferFiles);
    _store.setValue(kResume, settings.resumePartialTransfers);
    _store.setValue(kReconnect, settings.autoReconnectTransfers);
    _store.setValue(kRetries, settings.maxRetryCount);
    _store.setValue(kBandwidth, settings.bandwidthLimitBytesPerSecond);
    _store.setValue(kSkip, settings.transferSkipPatterns);
    _store.setValue(kSymlinks, QString::fromLatin1(symlinkName(settings.symlinkCopyMode)));
}

QStringList SftpPreferences::list(const QString &key) const
{
    return _store.value(key).value_or(QVariant()).toStringList();
}

QStringList SftpPreferences::toggle(const QString &key, const QString &folder)
{
    // A folder stored more than once loses all its copies in one toggle.
    QStringList folders = list(key);
    if (folders.contains(folder))
        folders.removeAll(folder);
    else
        folders.append(folder);
    _store.setValue(key, folders);
    return folders;
}

QStringList SftpPreferences::localBookmarks() const
{
    return list(kLocalBookmarks);
}

QStringList SftpPreferences::remoteBookmarks(const QString &hostId) const
{
    return list(kRemoteBookmarks + hostId);
}

QStringList SftpPreferences::toggleLocalBookmark(const QString &folder)
{
    return toggle(kLocalBookmarks, folder);
}

QStringList SftpPreferences::toggleRemoteBookmark(const QString &hostId, const QString &folder)
{
    return toggle(kRemoteBookmarks + hostId, folder);
}

QList<SftpTransferRecord> SftpPreferences::history() const
{
    QList<SftpTransferRecord> records;
    // Texts that do not parse are left out of the result but stay in the store, where they still
    // count towards the limit in record().
    for (const QString &text : list(kHistory)) {
        if (const auto record = SftpTransferRecord::tryParse(text))
            records.append(*record);
    }
    return records;
}

void SftpPreferences::record(const SftpTransferRecord &record)
{
    // Works on the raw texts, newest first, so older entries are neither decoded nor rewritten.
    // With 200 stored, the new one makes 201 and the cut drops the last, which is the oldest.
    QStringList texts = list(kHistory);
    texts.prepend(record.encode());
    if (texts.size() > kHistoryLimit)
        texts = texts.mid(0, kHistoryLimit);
    _store.setValue(kHistory, texts);
}

std::optional<SftpTrustedKey> SftpPreferences::trustedKey(const QString &trustKey) const
{
    const auto md5 = pairs(list(kFingerprints));
    if (!md5.contains(trustKey))
        return std::nullopt;
    // An entry missing from the SHA-256 list yields an empty sha256 rather than no key, so callers
    // must be ready for a key known by its MD5 alone.
    return SftpTrustedKey{md5.value(trustKey), pairs(list(kSha256Fingerprints)).value(trustKey)};
}

void SftpPreferences::trust(const QString &trustKey, const SftpTrustedKey &key)
{
    // Both lists are rewritten together, even when sha256 is empty, so a replaced key does not
    // keep the SHA-256 of its predecessor beside the new MD5.
    _store.setValue(kFingerprints, withPair(list(kFingerprints), trustKey, key.md5));
    _store.setValue(kSha256Fingerprints, withPair(list(kSha256Fingerprints), trustKey, key.sha256));
}

std::optional<SftpPartialRecord> SftpPreferences::partial(const QString &partPath) const
{
    // Partial records live in this object and are not written to the store, so they are gone when
    // it is destroyed. The record is returned as a copy, which later changes to the hash do not
    // affect.
    const auto found = _partials.constFind(partPath);
    return found == _partials.constEnd() ? std::nullopt : std::optional(*found);
}

void SftpPreferences::setPartial(const QString &partPath, const SftpPartialRecord &record)
{
    // Replaces an earlier record of the same path.
    _partials.insert(partPath, record);
}

void SftpPreferences::clearPartial(const QString &partPath)
{
    _partials.remove(partPath);
}
