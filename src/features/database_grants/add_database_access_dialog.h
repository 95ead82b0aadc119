#pragma once

#include "core/task_scope.h"
#include "features/database_services/profiles/database_profile.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>

class AccessSummaryRow;
class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;

// "Add Database Access": one of the owner's server databases, the member's role
// and its permission set (the role's defaults until configured).
class AddDatabaseAccessDialog : public QDialog {
    Q_OBJECT
public:
    struct Result {
        DatabaseProfile profile;
        QString role;
        QJsonObject permissions;
    };

    AddDatabaseAccessDialog(QList<DatabaseProfile> eligible, QWidget *parent = nullptr);

    Result result() const;
    const QString &role() const { return _role; }
    const QJsonObject &permissions() const { return _permissions; }
    QComboBox *profileBox() const { return _profile; }
    QComboBox *roleBox() const { return _roleBox; }
    QAbstractButton *configureButton() const;
    QString summary() const;

    // The profiles one may share with the member: the owner's own, not SQLite,
    // not granted to this member yet (by the grants' "database_profile_id").
    static QList<DatabaseProfile> eligible(const QList<DatabaseProfile> &profiles, const QList<QJsonObject> &grants);
    static QCoro::Task<std::optional<Result>> ask(QWidget *parent, QList<DatabaseProfile> eligible);

private:
    void chooseRole(const QString &role);
    QCoro::Task<> configure();
    void showSummary();

    QList<DatabaseProfile> _eligible;
    QString _role;
    QJsonObject _permissions;
    QComboBox *_profile;
    QComboBox *_roleBox;
    AccessSummaryRow *_permissionsRow;
    TaskScope _tasks;
};
