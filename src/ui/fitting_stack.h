#pragma once

#include <QVBoxLayout>
#include <QWidget>

// Pages of which one shows at a time. Unlike a stacked widget the hidden pages take
// no room, so the parent's layout always fits the page on show.
class FittingStack : public QWidget {
    Q_OBJECT
public:
    explicit FittingStack(QWidget *parent = nullptr) : QWidget(parent), _layout(new QVBoxLayout(this))
    {
        _layout->setContentsMargins(0, 0, 0, 0);
    }

    void addPage(QWidget *page)
    {
        _layout->addWidget(page);
        page->setVisible(_layout->count() == 1);
    }
    int count() const { return _layout->count(); }
    QWidget *widget(int index) const { return _layout->itemAt(index)->widget(); }
    QWidget *currentWidget() const { return widget(_current); }
    int currentIndex() const { return _current; }

    void setCurrentIndex(int index)
    {
        _current = index;
        for (int i = 0; i < count(); ++i)
            widget(i)->setVisible(i == index);
    }
    void setCurrentWidget(QWidget *page) { setCurrentIndex(_layout->indexOf(page)); }

private:
    QVBoxLayout *_layout;
    int _current = 0;
};
