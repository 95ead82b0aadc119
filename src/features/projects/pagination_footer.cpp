/*
 * Builds the bar below a table: the range shown, a page size box and the buttons to the previous
 * and next page. The numbers are read once in the constructor, and choices go out through the
 * callbacks in `actions`; none of the handlers here changes the texts or buttons, so another page
 * needs a footer built anew.
 */
#include "features/projects/pagination_footer.h"

#include "l10n/localization_scope.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

TablePaginationFooter::TablePaginationFooter(Page page, Actions actions, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("paginationFooter"));
    setMinimumHeight(54);
    setStyleSheet(QStringLiteral("#paginationFooter { border-top: 1px solid rgba(127, 127, 127, 60); }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 8, 4, 8);
    row->setSpacing(16);
    // `start` counts from 0: start 20 with 10 rows shown of 45 reads 21 to 30. An empty table
    // reads 0 to 0.
    const int first = page.total == 0 ? 0 : page.start + 1;
    const int last = page.total == 0 ? 0 : page.start + page.shown;
    auto *showing = new QLabel(l10n().paginationShowing(QString::number(first), QString::number(last), QString::number(page.total)));
    showing->setObjectName(QStringLiteral("showing"));
    row->addWidget(showing);
    row->addWidget(new QLabel(l10n().rows()));
    auto *size = new QComboBox;
    size->setObjectName(QStringLiteral("pageSize"));
    for (const int choice : {10, 20, 50, 100})
        size->addItem(QString::number(choice), choice);
    // A size outside the four choices is not found, and index -1 leaves the box without a
    // selection.
    size->setCurrentIndex(size->findData(page.size));
    // `activated` fires for the user's choice only, so setting the index above calls nothing.
    connect(size, &QComboBox::activated, this,
            [size, pageSize = actions.pageSize](int index) { pageSize(size->itemData(index).toInt()); });
    row->addWidget(size);
    row->addStretch();
    QPushButton *previous = makeTextButton(plainLabel(l10n().previous()));
    previous->setObjectName(QStringLiteral("previousPage"));
    // Pages count from 1, so this is off on the first page; Next is off on the last and when there
    // are no pages.
    previous->setEnabled(page.page > 1);
    connect(previous, &QPushButton::clicked, this, actions.previous);
    row->addWidget(previous);
    auto *position = new QLabel(l10n().paginationPage(QString::number(page.page), QString::number(page.pageCount)));
    position->setObjectName(QStringLiteral("pagePosition"));
    row->addWidget(position);
    QPushButton *next = makeTextButton(plainLabel(l10n().next()));
    next->setObjectName(QStringLiteral("nextPage"));
    next->setEnabled(page.page < page.pageCount);
    connect(next, &QPushButton::clicked, this, actions.next);
    row->addWidget(next);
}
