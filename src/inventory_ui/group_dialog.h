#pragma once

#include "core/task_scope.h"
#include "inventory/record_list_notifier.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ColorPaletteRow;
class FormField;
class QLineEdit;
class QPushButton;
class SettingsNotifier;

// The fields every group record of the account has (host, remote desktop groups).
struct GroupFields {
    qint64 id = 0;
    QString name;
    QString color;
};

// Creates a group, or renames and recolours one; it closes with the group as the cloud
// saved it. A failed save (or a reply that is no group) is reported and shown in a
// toast; the dialog stays.
class GroupDialog : public QDialog {
    Q_OBJECT
public:
    // Sends {"name", "color"} (POST without an id, PUT with one) and reads the reply.
    using Write = std::function<QCoro::Task<GroupFields>(std::optional<qint64> id, QJsonObject body)>;

    // area: where failures are reported ("hosts", "remote-desktop").
    GroupDialog(Write write, SettingsNotifier &settings, std::optional<GroupFields> group, QString area,
                QWidget *parent = nullptr);

    // Opens the dialog on one of the account's group lists and completes with the saved
    // group, or none when cancelled.
    template <typename G>
    static QCoro::Task<std::optional<G>> ask(QWidget *parent, RecordListNotifier<G> &groups, SettingsNotifier &settings,
                                             std::optional<G> group, QString area = QStringLiteral("hosts"))
    {
        const std::optional<GroupFields> fields =
            group ? std::optional<GroupFields>({group->id, group->name, group->color}) : std::nullopt;
        const std::optional<GroupFields> saved = co_await askFields(over(groups, settings, fields, std::move(area), parent));
        if (!saved)
            co_return std::nullopt;
        co_return G{saved->id, saved->name, saved->color};
    }
    // The same for a new group, completing with its fields (a group picker's add step).
    template <typename G>
    static QCoro::Task<std::optional<GroupFields>> askNew(QWidget *parent, RecordListNotifier<G> &groups,
                                                          SettingsNotifier &settings, QString area)
    {
        const std::optional<GroupFields> saved =
            co_await askFields(over(groups, settings, std::nullopt, std::move(area), parent));
        co_return saved;
    }

    std::optional<GroupFields> savedGroup() const { return _saved; }
    FormField *nameField() const { return _nameField; }
    QLineEdit *nameEdit() const { return _name; }
    ColorPaletteRow *colors() const { return _colors; }
    QPushButton *saveButton() const { return _save; }

private:
    template <typename G>
    static GroupDialog *over(RecordListNotifier<G> &groups, SettingsNotifier &settings, std::optional<GroupFields> fields,
                             QString area, QWidget *parent)
    {
        Write write = [&groups](std::optional<qint64> id, QJsonObject body) { return writeGroup(groups, id, std::move(body)); };
        return new GroupDialog(std::move(write), settings, std::move(fields), std::move(area), parent);
    }
    template <typename G>
    static QCoro::Task<GroupFields> writeGroup(RecordListNotifier<G> &groups, std::optional<qint64> id, QJsonObject body)
    {
        QJsonObject reply;
        if (id)
            reply = co_await groups.update(*id, std::move(body));
        else
            reply = co_await groups.create(std::move(body));
        const G group = G::fromJson(reply);
        co_return GroupFields{group.id, group.name, group.color};
    }
    static QCoro::Task<std::optional<GroupFields>> askFields(QPointer<GroupDialog> dialog);

    void save();
    QCoro::Task<> saveTask(QJsonObject body);
    void setSaving(bool saving);

    Write _write;
    SettingsNotifier &_settings;
    std::optional<GroupFields> _group;
    QString _area;
    std::optional<GroupFields> _saved;
    bool _saving = false;
    QLineEdit *_name;
    FormField *_nameField;
    ColorPaletteRow *_colors;
    QPushButton *_save;
    TaskScope _tasks;
};
