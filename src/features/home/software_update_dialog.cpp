/*
 * Shows either that the installed version is current, with a button to check again, or that a
 * newer one exists, with a button to download it. The dialog holds no version data of its own:
 * render() reads the notifier's state on each change, and _checking only adds whether a check
 * started here is still running. A check goes through the notifier, whose change signal may render
 * the result before check() itself resumes.
 */
#include "features/home/software_update_dialog.h"

#include "l10n/localization_scope.h"
#include "features/home/update_notifier.h"
#include "ui/line_icons.h"
#include "ui/text_button.h"
#include "ui/dialog_title.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SoftwareUpdateDialog::SoftwareUpdateDialog(UpdateNotifier &update, QWidget *parent)
    : QDialog(parent),
      _update(update),
      _title(makeDialogTitle()),
      _badge(new QLabel),
      _headline(new QLabel),
      _detail(new QLabel),
      _required(new QLabel),
      _progress(new QLabel),
      _dismiss(makeOutlinedButton()),
      _action(new QPushButton)
{
    setObjectName(QStringLiteral("softwareUpdateDialog"));
    setModal(true);
    setFixedWidth(420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(10);
    layout->addWidget(_title);
    _badge->setAlignment(Qt::AlignCenter);
    layout->addWidget(_badge);
    for (QLabel *label : {_headline, _detail, _required, _progress}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    QFont headline = _headline->font();
    headline.setPixelSize(16);
    headline.setWeight(QFont::DemiBold);
    _headline->setFont(headline);
    QFont small = _detail->font();
    small.setPixelSize(13);
    _detail->setFont(small);
    _detail->setForegroundRole(QPalette::PlaceholderText);
    _required->setFont(small);
    _required->setStyleSheet(QStringLiteral("color: #EF4444;"));
    _progress->setFont(small);
    _progress->setForegroundRole(QPalette::PlaceholderText);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Push buttons in a dialog react to Enter by default. Turning this off here leaves Enter to
    // the action button.
    _dismiss->setAutoDefault(false);
    _action->setObjectName(QStringLiteral("updateAction"));
    buttons->addWidget(_dismiss);
    buttons->addWidget(_action);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    connect(_dismiss, &QPushButton::clicked, this, &QDialog::reject);
    connect(_action, &QPushButton::clicked, this, [this] {
        // One button does two jobs, chosen by the state at the time of the click. render() uses
        // the same flag for its text, so the two have to stay in step.
        if (_update.state().outdated) {
            _update.openDownloadPage();
            accept();
            return;
        }
        _tasks.start(check(), QStringLiteral("updates"), QStringLiteral("updates.check"));
    });
    connect(&_update, &Notifier::changed, this, &SoftwareUpdateDialog::render);
    followLocale(this, [this] { render(); });
}

// The dialog deletes itself on closing, so nobody has to keep the pointer. It holds a reference to
// the notifier, which must outlive it.
void SoftwareUpdateDialog::show(UpdateNotifier &update, QWidget *parent)
{
    auto *dialog = new SoftwareUpdateDialog(update, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

QCoro::Task<> SoftwareUpdateDialog::check()
{
    const TaskScope::Guard guard = _tasks.guard();
    _checking = true;
    render();
    // The guard covers the dialog being destroyed during the request, so the lines after it do not
    // touch a dead object. refresh() handles request failures itself, so _checking is cleared
    // after a failed check too.
    co_await guard(_update.refresh());
    _checking = false;
    render();
}

// The same labels serve both cases, so each branch must also set or hide what the other one shows;
// otherwise a check that finds an update would leave the check mark standing.
void SoftwareUpdateDialog::render()
{
    const AppLocalizations &t = l10n();
    const UpdateState &state = _update.state();
    setWindowTitle(t.softwareUpdate());
    _title->setText(t.softwareUpdate());
    if (!state.outdated) {
        _badge->setPixmap(lineIcon(LineIcon::CheckCircle, QColor(QStringLiteral("#22C55E")), 44).pixmap(44, 44));
        _badge->show();
        _headline->setText(t.updateInstalledVersion(state.installed));
        _detail->setText(t.updateUpToDate());
        _required->hide();
        _progress->setText(t.checkingForUpdates());
        _progress->setVisible(_checking);
        _dismiss->setText(t.close());
        _action->setText(t.check());
        // Disabled during a check, so a second click cannot start another one beside it.
        _action->setEnabled(!_checking);
        return;
    }
    _badge->hide();
    _headline->setText(t.updateAvailableVersion(state.available.value_or(QString())));
    _detail->setText(t.updateYouHave(state.installed));
    _required->setText(t.updateRequired());
    _required->setVisible(state.mandatory);
    _progress->hide();
    _dismiss->setText(t.cancel());
    _action->setText(t.download());
    _action->setEnabled(true);
}
