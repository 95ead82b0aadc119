/*
 * Shows a browser tab as an address bar above a label with the last opened address; the page
 * itself opens through the launcher, outside this widget. Return and the button both lead to
 * openTyped, which updates the label, the stored tab and the launcher in turn.
 */
#include "features/terminal/browser_tab_view.h"

#include "l10n/localization_scope.h"
#include "features/terminal/tabs_notifier.h"
#include "cloud/url_launcher.h"
#include "features/terminal/web_address.h"
#include "ui/line_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

BrowserTabView::BrowserTabView(const TerminalTab &tab, TabsNotifier &tabs, UrlLauncher &launcher, QWidget *parent)
    : QWidget(parent), _tabId(tab.tabId), _tabs(tabs), _launcher(launcher), _field(new QLineEdit), _opened(new QLabel)
{
    setObjectName(QStringLiteral("browserTabView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("browserAddressBar"));
    bar->setFixedHeight(40);
    bar->setAttribute(Qt::WA_StyledBackground);
    // The selector names the bar, so the border is not inherited by the widgets inside it.
    bar->setStyleSheet(QStringLiteral("#browserAddressBar { border-bottom: 1px solid palette(mid); }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 0, 6, 0);
    auto *icon = new QLabel;
    const QColor muted = palette().color(QPalette::PlaceholderText);
    icon->setPixmap(lineIcon(LineIcon::Globe, muted, 16).pixmap(16, 16));
    row->addWidget(icon);
    _field->setObjectName(QStringLiteral("browserAddress"));
    _field->setFrame(false);
    row->addWidget(_field, 1);
    auto *open = new QToolButton;
    open->setObjectName(QStringLiteral("browserOpen"));
    open->setAutoRaise(true);
    open->setIcon(lineIcon(LineIcon::ExternalLink, muted, 16));
    row->addWidget(open);
    layout->addWidget(bar);

    _opened->setObjectName(QStringLiteral("browserOpened"));
    // Addresses come from typed text, which the label would otherwise render as rich text when it
    // looks like markup.
    _opened->setTextFormat(Qt::PlainText);
    _opened->setAlignment(Qt::AlignCenter);
    _opened->setWordWrap(true);
    _opened->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(_opened, 1);
    // A tab that already has an address only shows it; nothing is launched until the user asks.
    if (tab.browserUrl && !tab.browserUrl->isEmpty()) {
        _field->setText(*tab.browserUrl);
        _address = *tab.browserUrl;
        _opened->setText(_address);
    }
    connect(_field, &QLineEdit::returnPressed, this, &BrowserTabView::openTyped);
    connect(open, &QToolButton::clicked, this, &BrowserTabView::openTyped);
    followLocale(this, [this, open] {
        // The hint fills the label only while no address has been opened, so a change of language
        // does not overwrite an address.
        if (_address.isEmpty())
            _opened->setText(l10n().enterUrlToOpenBrowserTab());
        _field->setPlaceholderText(l10n().searchOrEnterUrl());
        open->setToolTip(l10n().openUrl());
    });
}

void BrowserTabView::openTyped()
{
    // Text that yields no address leaves the label, the tab and the launcher untouched. The field
    // keeps what was typed, while the others get the converted address.
    const std::optional<QString> address = webAddressFrom(_field->text());
    if (!address)
        return;
    _address = *address;
    _opened->setText(_address);
    _tabs.updateBrowserTabUrl(_tabId, *address);
    _launcher.openWebAddress(QUrl(*address));
}
