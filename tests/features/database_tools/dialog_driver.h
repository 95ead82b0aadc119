#pragma once

#include "features/database_services/dialect/dialect_records.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

// Drives the workspace dialogs as a user does: typing into fields and choosing entries.
inline void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

inline void choose(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << qPrintable(text);
    box->setCurrentIndex(index);
    emit box->activated(index);
}

inline QStringList entries(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

// The shown error line's text, or nothing while it is hidden.
inline std::optional<QString> shownError(const QDialog *dialog)
{
    const auto *line = dialog->findChild<QLabel *>(QStringLiteral("errorLine"));
    if (!line || !line->isVisibleTo(dialog))
        return std::nullopt;
    return line->text();
}

// The screen's reference rule of a PostgreSQL profile on database "shop", active schema "sales".
inline DatabaseTableRef pgTableRef(const QString &name)
{
    return {name, QStringLiteral("shop"), QStringLiteral("sales")};
}

// Whether one Tab on a read-only table of the shown dialog moves the keyboard on to the
// next control, as it does from any field, rather than to the table's next cell.
inline bool tabLeavesTable(QDialog &dialog, QAbstractItemView *table)
{
    dialog.show();
    dialog.activateWindow();
    if (!QTest::qWaitForWindowActive(&dialog))
        return false;
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Tab);
    return QApplication::focusWidget() && QApplication::focusWidget() != table;
}
