#pragma once

#include "app/app_container.h"
#include "app/program_entry.h"
#include "app/root_window.h"
#include "core/thread_pool_drain.h"
#include "ui/enter_presses_buttons.h"
#include "ui/focus_ring.h"

#include <QObject>

// The running app behind the start window: the container, the root window that runs the
// window, and the application's key and focus filters. Deleted before the application
// object; its parts go in reverse order, the thread pool drained last.
class Program : public QObject {
public:
    explicit Program(ProgramStart start);

protected:
    // program_entry::kEndRequested ends the app.
    bool event(QEvent *event) override;

private:
    const ThreadPoolDrain _drain;
    EnterPressesButtons _enterPressesButtons;
    FocusRing _focusRing;
    AppContainer _container;
    RootWindow _root;
};
