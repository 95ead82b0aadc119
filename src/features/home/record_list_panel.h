#pragma once

#include "core/notifier.h"
#include "settings/navigation.h"
#include "ui/line_icons.h"

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class RecordCards;

struct RecordRow {
    QString title;
    QString subtitle;
    bool operator==(const RecordRow &) const = default;
};

// A view's list until its own panel exists: the records as cards (grid) or rows
// (list), following the shared view layout, or the view's empty state. Rows are
// read again whenever a watched holder changes.
class RecordListPanel : public QWidget {
    Q_OBJECT
public:
    struct Source {
        LineIcon icon = {};
        std::function<QString()> emptyTitle;
        std::function<QString()> emptyHint;
        std::function<QList<RecordRow>()> rows; // none: the view has no list yet
        QList<Notifier *> watched;
    };

    RecordListPanel(Source source, ViewLayoutNotifier &layout, QWidget *parent = nullptr);

    bool showsEmptyState() const;
    QLabel *emptyTitle() const { return _emptyTitle; }
    const QList<RecordRow> &rows() const { return _rows; }

private:
    void render();

    Source _source;
    ViewLayoutNotifier &_layout;
    QList<RecordRow> _rows;
    QWidget *_empty;
    QLabel *_emptyIcon;
    QLabel *_emptyTitle;
    QLabel *_emptyHint;
    QScrollArea *_scroll;
    RecordCards *_cards;
};
