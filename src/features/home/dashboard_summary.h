#pragma once

#include "core/notifier.h"
#include "ui/line_icons.h"

#include <QList>
#include <QWidget>
#include <functional>

class QGridLayout;
class QLabel;

// The home dashboard until its own panel exists: a welcome line and one card per
// figure of the account, read again whenever a watched holder changes.
class DashboardSummary : public QWidget {
    Q_OBJECT
public:
    struct Card {
        QString name;
        LineIcon icon;
        std::function<QString()> title;
        std::function<QString()> value;
        std::function<QString()> detail;
    };

    DashboardSummary(std::function<QString()> welcome, QList<Card> cards, QList<Notifier *> watched,
                     QWidget *parent = nullptr);

    QLabel *welcome() const { return _welcome; }
    // The value label of a card by its name.
    QLabel *value(const QString &name) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct CardWidgets {
        QWidget *frame;
        QLabel *title;
        QLabel *value;
        QLabel *detail;
    };

    void render();
    void arrange();

    std::function<QString()> _welcomeText;
    QList<Card> _cards;
    QList<CardWidgets> _widgets;
    QLabel *_welcome;
    QLabel *_subtitle;
    QGridLayout *_grid;
    int _columns = 0;
};
