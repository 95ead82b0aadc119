/*
 * Asks for a name and posts it as a new project, staying open until the cloud accepts it. The
 * Create button starts create() in the task scope; create() checks the name, locks the buttons
 * through setSaving(), and either closes the dialog and calls projectCreated or reports the
 * failure and unlocks them for another try.
 */
#include "features/projects/project_dialog.h"

#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/dialog_frame.h"
#include "ui/plain_label.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kProjectDialogWidth = 400;
}

ProjectDialog::ProjectDialog(Dependencies dependencies, QWidget *parent) : QDialog(parent), _d(std::move(dependencies))
{
    setObjectName(QStringLiteral("projectDialog"));
    const AppLocalizations &t = l10n();
    QVBoxLayout *column = makeDialogColumn(this, t.createProject(), kProjectDialogWidth);
    column->addWidget(new QLabel(plainLabel(t.projectName())));
    _name = new QLineEdit;
    _name->setObjectName(QStringLiteral("projectNameField"));
    _name->setPlaceholderText(t.myProject());
    column->addWidget(_name);
    _error = new QLabel;
    _error->setObjectName(QStringLiteral("nameError"));
    _error->setStyleSheet(QStringLiteral("color: #EF4444;"));
    _error->hide();
    column->addWidget(_error);
    _create = new QPushButton(plainLabel(t.create()));
    _create->setObjectName(QStringLiteral("create"));
    QHBoxLayout *buttons = makeDialogButtons(this, {_create});
    // Cancel is made by the frame and looked up by its position after Create. The result is null
    // if that place holds no push button, so setSaving() tests it.
    _cancel = qobject_cast<QPushButton *>(buttons->itemAt(1) ? buttons->itemAt(1)->widget() : nullptr);
    column->addLayout(buttons);
    connect(_name, &QLineEdit::textEdited, this, [this] { _error->hide(); });
    const auto start = [this] { _tasks.start(create(), QStringLiteral("projects"), QStringLiteral("projects.createDialog")); };
    connect(_create, &QPushButton::clicked, this, start);
    _name->setFocus();
}

void ProjectDialog::setSaving(bool saving)
{
    _saving = saving;
    _create->setText(plainLabel(saving ? l10n().creating() : l10n().create()));
    _create->setEnabled(!saving);
    if (_cancel)
        _cancel->setEnabled(!saving);
}

// The message is shown or hidden by the same test that stops an empty name, so a valid name also
// clears it. _saving stops a second post while the first is waiting.
QCoro::Task<> ProjectDialog::create()
{
    const QString name = _name->text().trimmed();
    _error->setText(l10n().nameRequired());
    _error->setVisible(name.isEmpty());
    if (name.isEmpty() || _saving)
        co_return;
    const TaskScope::Guard guard = _tasks.guard();
    setSaving(true);
    try {
        const QJsonObject body{{QStringLiteral("name"), name}};
        co_await guard(_d.api.post(QStringLiteral("/projects"), body));
        // The callback is copied out first, because closing may end the dialog's life and _d with
        // it. projectCreated must hold a function, as it is called untested.
        const auto created = _d.projectCreated;
        accept();
        created();
        co_return;
    } catch (const std::exception &error) {
        // After a cancellation the dialog may be going away, so nothing below may run.
        if (guard.cancelled())
            co_return;
        _d.errors.report(error, QStringLiteral("projects"), QStringLiteral("projects.createDialog"));
        AppToast::error(this, _d.settings.state(), failureText(error));
    }
    setSaving(false);
}
