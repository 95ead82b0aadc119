#pragma once

#include "ui/record_list_model.h"

#include <QListView>
#include <QStyledItemDelegate>

class QLabel;

// The columns of the members table in a row (or the header) of the given rectangle.
struct MemberColumns {
    QRect name;
    QRect email;
    QRect account;
    QRect sharing;
    QRect role;
    QRect actions;
};
MemberColumns memberColumns(const QRect &row);

// The members of a project as table rows over a RecordListModel: a member's entry holds its
// name (title), e-mail (subtitle) and its account, sharing and role badges; `hasMenu` gives the
// row the four action buttons, an `action` the lock of a viewer who may not change it. A
// changed member repaints its row alone; the scroll position and the current row stay. The
// list takes the focus: Up and Down choose a member, Left and Right a button, Enter or Space
// presses it; a click on a drawn button presses it.
class MemberListView : public QListView {
    Q_OBJECT
public:
    enum class Action { Edit, Access, Conversation, Remove };

    explicit MemberListView(QWidget *parent = nullptr);

    RecordListModel &records() { return *_model; }
    // The drawn button of the row of the key, in viewport coordinates; empty when it has none.
    QRect buttonRect(const QString &key, Action action) const;
    int focusedButton() const { return _button; }

signals:
    void actionPressed(const QString &key, MemberListView::Action action);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = {}) override;

private:
    RecordListModel *_model;
    int _button = 0;
};

// The members table's header: the column names over the rows of the view, whose width it follows.
class MemberTableHeader : public QWidget {
    Q_OBJECT
public:
    explicit MemberTableHeader(MemberListView *rows, QWidget *parent = nullptr);
    void setTexts(const QStringList &names);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeLabels();

    MemberListView *_rows;
    QList<QLabel *> _labels;
};
