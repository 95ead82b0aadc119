#pragma once

#include <QWidget>
#include <functional>

// The page footer of the project list and the members table: "Showing a-b of n", the
// page size, and previous and next.
class TablePaginationFooter : public QWidget {
    Q_OBJECT
public:
    struct Page {
        int total;
        int page;
        int pageCount;
        int start;
        int shown;
        int size;
    };
    struct Actions {
        std::function<void(int size)> pageSize;
        std::function<void()> previous;
        std::function<void()> next;
    };

    TablePaginationFooter(Page page, Actions actions, QWidget *parent = nullptr);
};
