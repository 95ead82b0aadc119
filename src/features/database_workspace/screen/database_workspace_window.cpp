/*
 * Keeps a tab bar and a stack of database screens in step, so that one index names the same
 * profile in both. Opening looks for a tab by profile id before building a screen, and every path
 * ends by selecting that tab. Closing is asynchronous: a screen is asked first, and its page and
 * tab go only after it agrees. The window's close event starts the same questions and refuses the
 * close until they are answered, then the window closes itself a second time with _closeAgreed
 * set.
 */
#include "features/database_workspace/screen/database_workspace_window.h"

#include "features/database_workspace/screen/database_workspace_screen.h"
#include "l10n/localization_scope.h"
#include "ui/fitted_window.h"
#include "ui/plain_label.h"

#include <QApplication>

#include <QCloseEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

DatabaseWorkspaceWindow::DatabaseWorkspaceWindow(KnownHostsService *knownHosts,
                                                 std::function<void(const QString &line)> events,
                                                 DatabaseWorkspaceOptions options, QWidget *parent)
    : QWidget(parent), _knownHosts(knownHosts), _events(std::move(events)), _options(std::move(options)), _tabs(new QTabBar(this)), _screens(new QStackedWidget(this))
{
    followLocale(this, [this] { setWindowTitle(l10n().appName() + QLatin1Char(' ') + l10n().database()); });
    resize(1280, 800);
    // The process has no app filter of its own otherwise: Enter on a focused Cancel would
    // go to the question's default button and close the tab.
    qApp->installEventFilter(&_enterPressesButtons);
    _tabs->setTabsClosable(true);
    _tabs->setExpanding(false);
    _tabs->setElideMode(Qt::ElideRight);
    _tabs->setDocumentMode(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_tabs);
    layout->addWidget(_screens, 1);
    // Tab and page indexes must match for this: pages and tabs are appended together in open() and
    // removed together in removeTab().
    connect(_tabs, &QTabBar::currentChanged, _screens, &QStackedWidget::setCurrentIndex);
    connect(_tabs, &QTabBar::tabCloseRequested, this, [this](int index) {
        _tasks.start(closeDatabase(index), QStringLiteral("database"), QStringLiteral("databaseWorkspace.closeTab"));
    });
}

int DatabaseWorkspaceWindow::count() const
{
    return _screens->count();
}

int DatabaseWorkspaceWindow::currentIndex() const
{
    return _tabs->currentIndex();
}

DatabaseWorkspaceScreen *DatabaseWorkspaceWindow::screen(int index) const
{
    return qobject_cast<DatabaseWorkspaceScreen *>(_screens->widget(index));
}

void DatabaseWorkspaceWindow::open(DatabaseWorkspaceOpenRequest request)
{
    int found = -1;
    for (int i = 0; i < count(); ++i) {
        if (screen(i)->profile().id == request.profile.id) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        // Copied because the request is moved into the screen below, while the tab's text and
        // tooltip still need the profile.
        const DatabaseProfile profile = request.profile;
        auto *screen = new DatabaseWorkspaceScreen(std::move(request), _knownHosts, _events, _options, _screens);
        _screens->addWidget(screen);
        found = _tabs->addTab(profile.name + QStringLiteral("  ·  ") + database_engine::label(profile.engine));
        _tabs->setTabToolTip(found, plainToolTip(profile.name));
        // The index is looked up at each run, since closing an earlier tab shifts it. A closed
        // screen gives -1 and is skipped; the button is null where the style puts close buttons on
        // the left.
        followLocale(_tabs, [this, screen] {
            const int index = _screens->indexOf(screen);
            if (index >= 0 && _tabs->tabButton(index, QTabBar::RightSide))
                _tabs->tabButton(index, QTabBar::RightSide)->setToolTip(l10n().closeDatabase());
        });
    }
    _tabs->setCurrentIndex(found);
    _screens->setCurrentIndex(found);
    if (!isVisible())
        showFitted(this);
    raise();
    activateWindow();
}

QCoro::Task<> DatabaseWorkspaceWindow::closeDatabase(int index)
{
    if (index < 0 || index >= count())
        co_return;
    // The answer may come after the screen is gone or has moved, so the wait holds a guarded
    // pointer and not the index.
    const QPointer<DatabaseWorkspaceScreen> target = screen(index);
    const TaskScope::Guard guard = _tasks.guard();
    const bool agreed = co_await guard(target->confirmCloseDatabase());
    if (!agreed || !target)
        co_return;
    // Looked up again: if tab 0 closed while tab 2 was asking, the page is now at 1.
    removeTab(_screens->indexOf(target));
    if (count() == 0) {
        _closeAgreed = true;
        close();
    }
}

void DatabaseWorkspaceWindow::removeTab(int index)
{
    if (index < 0)
        return;
    QWidget *page = _screens->widget(index);
    // The page leaves the stack before its tab, because removeTab() may emit currentChanged with
    // an index counted without it. Removing 1 of 0, 1, 2 selects the new 1, the old 2. The stack
    // does not delete a removed page, hence the delete below.
    _screens->removeWidget(page);
    _tabs->removeTab(index);
    delete page;
}

// The window's own close button asks every tab, as closing the tabs one by one would.
void DatabaseWorkspaceWindow::closeEvent(QCloseEvent *event)
{
    if (_closeAgreed || count() == 0) {
        event->accept();
        return;
    }
    // The answers arrive later than this event can wait; the task calls close() again once all
    // agree.
    event->ignore();
    _tasks.start(closeWhenAllAgree(), QStringLiteral("database"), QStringLiteral("databaseWorkspace.closeWindow"));
}

QCoro::Task<> DatabaseWorkspaceWindow::closeWhenAllAgree()
{
    const TaskScope::Guard guard = _tasks.guard();
    for (int i = 0; i < count(); ++i) {
        // Brings the tab forward before its screen asks. No tab is removed in this loop, so one
        // refusal leaves them all open.
        _tabs->setCurrentIndex(i);
        const bool agreed = co_await guard(screen(i)->confirmCloseDatabase());
        if (!agreed)
            co_return;
    }
    _closeAgreed = true;
    close();
}
