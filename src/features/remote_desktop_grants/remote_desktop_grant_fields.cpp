/*
 * Builds the unparented widgets for the role, privilege and note rows of the dialogs. In the
 * drop-downs the visible text is translated while the item data holds the stored key, so callers
 * must read the data and not the text. The caller has to give each widget a parent or delete it.
 */
#include "features/remote_desktop_grants/remote_desktop_grant_fields.h"

#include "features/remote_desktop_grants/remote_desktop_grant_texts.h"
#include "l10n/localization_scope.h"

#include <QComboBox>
#include <QLabel>

QComboBox *makeRemoteRoleBox(const QString &current)
{
    auto *box = new QComboBox;
    box->setObjectName(QStringLiteral("appRole"));
    for (const QString &role : remote_desktop_grant_texts::roles())
        box->addItem(remote_desktop_grant_texts::roleLabel(role), role);
    // findData gives -1 for an unknown key, which becomes 0, so the box then starts on "viewer".
    box->setCurrentIndex(std::max(0, box->findData(current)));
    return box;
}

QComboBox *makeRemotePrivilegeBox(bool rdp, const QString &current)
{
    const AppLocalizations &t = l10n();
    auto *box = new QComboBox;
    box->setObjectName(QStringLiteral("serverPrivilege"));
    box->addItem(rdp ? t.standardUser() : t.noSudo(), QStringLiteral("none"));
    if (!rdp)
        box->addItem(t.limitedSudo(), QStringLiteral("limited_passwordless_sudo"));
    box->addItem(remote_desktop_grant_texts::privilegeLabel(QStringLiteral("passwordless_sudo"), rdp),
                 QStringLiteral("passwordless_sudo"));
    // RDP has no limited entry, so "limited_passwordless_sudo" is not found there and the box
    // falls back to "none" at index 0.
    box->setCurrentIndex(std::max(0, box->findData(current)));
    return box;
}

QLabel *makeRemoteNote(const QString &text, const QString &name)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    // Plain text keeps markup characters in the note literal instead of letting QLabel detect rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setStyleSheet(QStringLiteral("font-size: 8pt;"));
    return label;
}
