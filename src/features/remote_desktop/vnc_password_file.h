#pragma once

#include <QString>

// A VNC password as vncpasswd -f writes it, in a 0600 file inside a fresh 0700 folder
// of the temporary folder, for vncviewer's -PasswordFile. The folder goes with the
// object (the viewer's exit); folders an ended app left behind go at the next start.
class VncPasswordFile {
public:
    explicit VncPasswordFile(const QString &password);
    VncPasswordFile(VncPasswordFile &&other) noexcept;
    VncPasswordFile &operator=(VncPasswordFile &&) = delete;
    ~VncPasswordFile();

    QString path() const { return _folder + QStringLiteral("/passwd"); }
    QString folder() const { return _folder; }

private:
    QString _folder;
};

namespace vnc_password_file {
// The folder prefix, below the temporary folder.
inline const QString kPrefix = QStringLiteral("tarvex-vnc-");
// Removes this user's folders whose app (the pid in the name) has ended.
void removeLeftovers();
} // namespace vnc_password_file
