#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QDialog;
class QVBoxLayout;
class QWidget;

// Ends a dialog's column with Cancel and a button (named `name`) that accepts it, opens the
// dialog and waits: true when that button closed it.
QCoro::Task<bool> acceptedBy(QDialog *dialog, QVBoxLayout *column, QString label, QString name);

// One on/off option of a checklist. An app-side option is one only the member's app
// applies; its row says so.
struct AccessOption {
    QString key;
    QString label;
    QString help;
    bool value = false;
    bool appSide = false;
};

// An option row: a check box with the label, a "?" mark that shows the help (resting on it)
// or opens it in a dialog (clicked), and the app-side note where it applies.
QWidget *makeAccessOptionRow(const AccessOption &option, std::function<void(bool)> onChanged,
                             QCheckBox **box = nullptr);
// The help of an option in a dialog of its own, over the caller.
void showAccessHelp(QWidget *parent, const QString &title, const QString &message);

// The checklist: a map from each option's key to its state on Save, none on Cancel.
QCoro::Task<std::optional<QHash<QString, bool>>> showAccessOptionsDialog(QWidget *parent, QString title,
                                                                        QList<AccessOption> options);

// The four limits ("max_processes", "memory_mb", "cpu_minutes", "max_logins"), each a whole
// number of at least 1, blank for none. Entries under other keys are not carried over.
QCoro::Task<std::optional<QJsonObject>> showResourceLimitsDialog(QWidget *parent, QJsonObject limits);
// The limits of the four fields' texts, or none when one is not a whole number of at least 1.
std::optional<QJsonObject> parseResourceLimits(const QStringList &fieldTexts);

// One address or network per line: an IPv4 or IPv6 address, or one with a prefix length
// that fits it. Blank lines and repeats go; the first other entry is refused by name.
struct AllowedIpsParse {
    QStringList addresses;
    std::optional<QString> error;
};
AllowedIpsParse parseAllowedIps(const QString &text);
QCoro::Task<std::optional<QStringList>> showAllowedIpsDialog(QWidget *parent, QStringList addresses);

// Asks before a grant lets the member run sudo without a password (or, on Windows, join
// the local Administrators): true only after the box was ticked and "I Understand" pressed.
QCoro::Task<bool> showPasswordlessSudoConfirmation(QWidget *parent, QString hostLabel, QString remoteUsername,
                                                   bool isWindows);
