#pragma once

#include "features/terminal/terminal_tab.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class TabsNotifier;
class UrlLauncher;

// A browser tab: an address bar that opens web addresses (http and https only) in
// the user's browser, and the address it opened last.
class BrowserTabView : public QWidget {
    Q_OBJECT
public:
    BrowserTabView(const TerminalTab &tab, TabsNotifier &tabs, UrlLauncher &launcher, QWidget *parent = nullptr);

    QLineEdit *addressField() const { return _field; }
    QString shownAddress() const { return _address; }
    // Opens what the field holds; nothing for blank text or an address that is not a
    // web address.
    void openTyped();

private:
    QString _tabId;
    TabsNotifier &_tabs;
    UrlLauncher &_launcher;
    QLineEdit *_field;
    QLabel *_opened;
    QString _address; // the one opened last; none shows a hint instead
};
