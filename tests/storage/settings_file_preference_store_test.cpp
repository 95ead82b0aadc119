#include "storage/settings_file_preference_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions kOwnerFolder = kOwnerFile | QFileDevice::ExeOwner;

// Owner, group and other bits only (Qt also reports the "user" bits of the caller).
QFileDevice::Permissions modeOf(const QString &path)
{
    return QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

TEST(SettingsFilePreferenceStoreTest, FolderAndFileAreTheUsersAloneNewOrOld)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());

    const QString fresh = root.filePath("config/Tarvex/preferences.ini");
    SettingsFilePreferenceStore created(fresh);
    created.setValue("trvx-private-device-id", "abc");
    EXPECT_EQ(modeOf(QFileInfo(fresh).absolutePath()), kOwnerFolder);
    EXPECT_EQ(modeOf(fresh), kOwnerFile);
    created.setValue("known", "host"); // rewritten through a temporary file: the mode stays
    EXPECT_EQ(modeOf(fresh), kOwnerFile);

    // A folder and file an older version left readable by everyone are tightened.
    const QString folder = root.filePath("old");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString old = folder + "/preferences.ini";
    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nkept=yes\n");
    file.close();
    const QFileDevice::Permissions everyone = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(folder, kOwnerFolder | everyone | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(old, kOwnerFile | everyone));
    SettingsFilePreferenceStore reopened(old);
    EXPECT_EQ(modeOf(folder), kOwnerFolder);
    EXPECT_EQ(modeOf(old), kOwnerFile);
    EXPECT_EQ(reopened.value("kept"), QVariant("yes"));
}

} // namespace
