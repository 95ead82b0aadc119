/*
 * Lays out a header bar over a result view and redraws both from the caller's list of executions.
 * The pane stores no list of its own: render() matches tabs to executions by position, and clicks,
 * paging, copying and clearing leave as signals for the owner to act on. With pacing on,
 * renderDue() is asked before render(): it either allows the draw or marks it as owed, and
 * render() clears that mark and restarts the clock.
 */
#include "features/database_workspace/results/database_results_pane.h"

#include "features/database_workspace/browse/database_browse_state.h"
#include "features/database_workspace/layout/query_tab_bar.h"
#include "features/database_workspace/results/database_query_results_view.h"
#include "features/database_workspace/screen/workspace_buttons.h"
#include "l10n/localization_scope.h"
#include "ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

DatabaseResultsPane::DatabaseResultsPane(QWidget *parent)
    : QWidget(parent), _tabs(new QueryTabBar(this)), _caption(new QLabel(this)),
      _filter(workspaceIconButton(LineIcon::Search, this)), _previous(workspaceIconButton(LineIcon::ArrowLeft, this)),
      _pageLabel(new QLabel(this)), _next(workspaceIconButton(LineIcon::ArrowRight, this)),
      _copy(workspaceIconButton(LineIcon::Clipboard, this)), _clear(workspaceIconButton(LineIcon::Trash, this)),
      _view(new DatabaseQueryResultsView(this)), _header(new QHBoxLayout)
{
    _caption->setTextFormat(Qt::PlainText);
    _pageLabel->setTextFormat(Qt::PlainText);
    _tabs->setTabsClosable(true);
    _tabs->setDocumentMode(true);
    // Copy has no action of its own, so a click opens the menu of formats at once.
    _copy->setPopupMode(QToolButton::InstantPopup);
    auto *copyMenu = new QMenu(_copy);
    _copy->setMenu(copyMenu);
    _header->setContentsMargins(4, 0, 8, 0);
    _header->addWidget(_tabs);
    _header->addWidget(_caption);
    _header->addStretch(1);
    for (QWidget *control : {(QWidget *)_filter, (QWidget *)_previous, (QWidget *)_pageLabel, (QWidget *)_next,
                             (QWidget *)_copy, (QWidget *)_clear})
        _header->addWidget(control);
    auto *headerBar = new QWidget(this);
    headerBar->setFixedHeight(34);
    headerBar->setLayout(_header);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(headerBar);
    column->addWidget(_view, 1);

    // The bar's own changes (a click, the arrow keys); renders block these signals.
    connect(_tabs, &QTabBar::currentChanged, this, &DatabaseResultsPane::executionSelected);
    // Closing only reports the index; the tab goes when render() gets a shorter list.
    connect(_tabs, &QTabBar::tabCloseRequested, this, &DatabaseResultsPane::executionClosed);
    connect(_clear, &QToolButton::clicked, this, &DatabaseResultsPane::clearRequested);
    connect(_filter, &QToolButton::clicked, this, &DatabaseResultsPane::optionsRequested);
    connect(_previous, &QToolButton::clicked, this, &DatabaseResultsPane::previousPageRequested);
    connect(_next, &QToolButton::clicked, this, &DatabaseResultsPane::nextPageRequested);
    // Pairs each format with the method that names it rather than with a text, so the menu can be
    // relabelled when the language changes.
    const QList<std::pair<DatabaseResultFormat, QString (AppLocalizations::*)() const>> formats{
        {DatabaseResultFormat::tsv, &AppLocalizations::copyAsTsvSpreadsheet},
        {DatabaseResultFormat::json, &AppLocalizations::copyAsJson},
        {DatabaseResultFormat::markdown, &AppLocalizations::copyAsMarkdown}};
    for (const auto &entry : formats) {
        const DatabaseResultFormat format = entry.first;
        // Actions start without a text and keep the order of formats, because the locale callback
        // below finds their labels by position.
        QAction *item = copyMenu->addAction(QString());
        connect(item, &QAction::triggered, this, [this, format] { emit copyRequested(format); });
    }
    // formats is captured by copy: the local list ends with the constructor, while the callback
    // can run later.
    followLocale(this, [this, copyMenu, formats] {
        _caption->setText(l10n().resultsLabel());
        _previous->setToolTip(plainToolTip(l10n().previousPage()));
        _next->setToolTip(plainToolTip(l10n().nextPage()));
        _copy->setToolTip(plainToolTip(l10n().copyResults()));
        _clear->setToolTip(plainToolTip(l10n().clearResults()));
        const QList<QAction *> items = copyMenu->actions();
        for (int i = 0; i < items.size(); ++i)
            items.at(i)->setText(plainLabel((l10n().*formats.at(i).second)()));
    });
}

void DatabaseResultsPane::addTableTool(QWidget *button)
{
    // Each button goes in directly before Copy, so tools keep the order they were added in: A,
    // then B, gives A, B, Copy. _tableTools holds the same order for focusOrder().
    _header->insertWidget(_header->indexOf(_copy), button);
    _tableTools.append(button);
}

QList<QWidget *> DatabaseResultsPane::focusOrder() const
{
    QList<QWidget *> order{_tabs, _filter, _previous, _next};
    order << _tableTools << _copy << _clear << _view->grid();
    return order;
}

bool DatabaseResultsPane::renderDue()
{
    // The clock is invalid until the first render(), so that one is not held back. After it, with
    // pacing on, a call 40 ms after the last render is refused and owed, and one after 120 ms is
    // allowed.
    if (_pacing && _shown.isValid() && _shown.elapsed() < kPaceMs) {
        _owed = true;
        return false;
    }
    return true;
}

void DatabaseResultsPane::render(const QList<DatabaseQueryExecution> &list, int active)
{
    // A render settles an owed one, whoever asked for it, and the next interval counts from here.
    _owed = false;
    _shown.restart();
    // Adding, removing or selecting tabs here would otherwise emit currentChanged, and the owner
    // would take a redraw for the user's choice.
    const QSignalBlocker blocker(_tabs);
    // Tabs and _looks grow and shrink together at the end, so that entry i describes tab i. If the
    // second of five executions goes, the fifth tab is removed and the ones before it are redrawn
    // where their look differs.
    while (_tabs->count() > list.size()) {
        _tabs->removeTab(_tabs->count() - 1);
        _looks.removeLast();
    }
    while (_tabs->count() < list.size()) {
        _tabs->addTab(QString());
        // A fresh look has an empty text, so it differs from the numbered one computed below and
        // the new tab gets drawn.
        _looks.append(TabLook{});
    }
    // Only the tabs whose look changed: each change lays the whole bar out again.
    for (int i = 0; i < list.size(); ++i) {
        const DatabaseQueryExecution &execution = list.at(i);
        const bool warn = execution.failed() || execution.cancelled();
        // The colour is part of the look, so a changed palette also redraws the tab's icon on the
        // next render.
        const TabLook look{l10n().resultNumber(i + 1), execution.summary.isEmpty() ? execution.sql : execution.summary,
                           (warn ? QColor(0xef, 0x44, 0x44) : palette().color(QPalette::WindowText)).rgba(), warn};
        if (look == _looks.at(i))
            continue;
        _tabs->setTabText(i, plainLabel(look.text));
        _tabs->setTabIcon(i, lineIcon(warn ? LineIcon::Warning : LineIcon::Grid, QColor::fromRgba(look.colour), 14));
        _tabs->setTabToolTip(i, plainToolTip(look.tip));
        _looks[i] = look;
    }
    _tabs->setCurrentIndex(active);
    _tabs->setVisible(!list.isEmpty());
    _caption->setVisible(list.isEmpty());
    // An index outside the list, such as -1, gives the view's empty state.
    _view->show(active >= 0 && active < list.size() ? &list.at(active) : nullptr);
}

void DatabaseResultsPane::showPaging(const DatabaseBrowseState *browse, int rowsShown, bool running, bool redis)
{
    for (QWidget *control : {(QWidget *)_filter, (QWidget *)_previous, (QWidget *)_pageLabel, (QWidget *)_next})
        control->setVisible(browse != nullptr);
    // The lines below read the browse state, so without one the controls are only hidden.
    if (!browse)
        return;
    _filter->setEnabled(!running);
    _filter->setToolTip(plainToolTip(redis ? l10n().filterKeys() : l10n().filterAndSort()));
    // Either a filter or a sort column is enough to colour the icon.
    const bool filtered = browse->options.filter || browse->options.sortColumn;
    _filter->setIcon(lineIcon(LineIcon::Search, filtered ? QColor(0x63, 0x66, 0xf1) : palette().color(QPalette::WindowText),
                              16));
    // Paging is off while a statement runs, so these buttons cannot ask for another page in the
    // meantime.
    _previous->setEnabled(!running && browse->hasPrevious(redis));
    _next->setEnabled(!running && browse->hasNext(redis, rowsShown));
    _pageLabel->setText(l10n().pageNumber(browse->pageNumber(redis)));
}

void DatabaseResultsPane::showCommands(bool hasExecutions, bool copyEnabled)
{
    // Copy is shown by one flag and enabled by the other, so it can stay in place greyed out.
    _copy->setVisible(hasExecutions);
    _copy->setEnabled(copyEnabled);
    _clear->setVisible(hasExecutions);
}
