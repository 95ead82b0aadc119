#pragma once

#include "ui/line_icons.h"

#include <QColor>
#include <QFrame>
#include <QPoint>
#include <QString>
#include <optional>

class QLabel;
class QHBoxLayout;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

// A panel that draws its whole content again on every change (build() makes it, the old
// one goes), and again when the window crosses 500 or 768 pixels, where cards and rows
// change form.
class RebuildingPanel : public QWidget {
    Q_OBJECT
public:
    explicit RebuildingPanel(QWidget *parent = nullptr);

protected:
    virtual QWidget *build() = 0;
    void rebuild();
    int windowWidth() const;
    // Rows in their compact form below 768.
    bool narrowRows() const { return windowWidth() < 768; }
    // Cards as wide as the window less 20 below 500.
    int cardWidth(int normal) const;
    void resizeEvent(QResizeEvent *event) override;

private:
    int widthClass() const;

    QStackedLayout *_stack;
    QWidget *_content = nullptr;
    int _builtWidthClass = -1;
};

// A row or card of a list panel: a double click activates it, a secondary click
// asks for its menu at the pointer, and its "more" button asks at the press.
class RecordItem : public QFrame {
    Q_OBJECT
public:
    explicit RecordItem(bool card, QWidget *parent = nullptr);

    // The "more" button; its press asks for the menu at the press position.
    QToolButton *moreButton();
    // A card's top line: the given widget (a badge) at the left, the "more" button at the right.
    QHBoxLayout *cardTopRow(QWidget *left = nullptr);

signals:
    void activated();
    void menuRequested(QPoint globalPosition);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QToolButton *_more = nullptr;
};

// The header of a collapsible group: chevron, folder or system icon in the group's
// colour, name and count. A click toggles; a secondary click or the "more" button (when
// the group has a menu) asks for the menu.
class GroupHeader : public QFrame {
    Q_OBJECT
public:
    GroupHeader(LineIcon icon, const QColor &color, const QString &name, int count, bool collapsed, bool hasMenu,
                QWidget *parent = nullptr);

    QToolButton *moreButton() const { return _more; }

signals:
    void toggled();
    void menuRequested(QPoint globalPosition);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QToolButton *_more = nullptr;
};

// A small rounded label: tinted with the colour (filled) or outlined.
QLabel *makeTag(const QString &text, const QColor &color, bool filled = true, int pixelSize = 11);
// The small tinted label of a shared record: its project's name, or "Project".
QLabel *makeProjectBadge(const std::optional<QString> &projectName);
// An icon drawn in a colour at a size, as a label.
QLabel *makeIconLabel(LineIcon icon, const QColor &color, int size);
// A label that cuts its text with an ellipsis at its width (and shows it whole as tooltip).
QLabel *makeElidedLabel(const QString &text, int maxWidth = -1, int pixelSize = 13, bool bold = false);
// The scrolling body of a panel: a column that grows with its content.
QScrollArea *makePanelScroll(QWidget *content);
// The scrolling body of a flat list: the items as wrapping cards (grid) or as rows.
QScrollArea *makeRecordsBody(const QList<QWidget *> &items, bool grid);
// The body of a panel of collapsible sections: each section's header, then (unless
// collapsed) its items indented, as rows or as wrapping cards, or its empty text; then the
// items in no section. finish() hands the scrolling body over.
class SectionedBody {
public:
    SectionedBody(const QString &objectName, bool grid);
    // items: made by the caller only for an expanded section.
    void addSection(QWidget *header, bool collapsed, const QList<QWidget *> &items, const QString &emptyText);
    void addLoose(const QList<QWidget *> &items);
    QScrollArea *finish();

private:
    void addItems(const QList<QWidget *> &items, bool indented);

    QWidget *_body;
    QVBoxLayout *_column;
    bool _grid;
};

// The centred line a panel shows when it has nothing to list.
QLabel *makeEmptyText(const QString &text);
