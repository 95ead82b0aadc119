#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWidget>

// Keyboard walks over a window as a user makes them: keys go to whichever widget has
// the focus at that moment.

inline QWidget *focused()
{
    return QApplication::focusWidget();
}

// Each character to the focused widget of the moment.
inline void typeKeys(const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(focused(), c.toLatin1());
}

// The widgets Tab visits from the focused one until it comes back round (empty when
// it never does).
inline QList<QWidget *> tabCycle()
{
    QList<QWidget *> cycle{focused()};
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        if (focused() == cycle.first())
            return cycle;
        cycle.append(focused());
    }
    return {};
}

// b comes after a when reading the window: on a lower line, or on the same line
// further right.
inline bool readsAfter(QWidget *a, QWidget *b, QWidget *root)
{
    const QRect first(a->mapTo(root, QPoint(0, 0)), a->size());
    const QRect second(b->mapTo(root, QPoint(0, 0)), b->size());
    const bool sameLine = second.center().y() < first.bottom() && first.center().y() < second.bottom();
    return sameLine ? second.center().x() > first.center().x() : second.top() >= first.center().y();
}

// How many times the Tab cycle steps back against the reading order (1 in a form
// whose order is right: from its last control to its first).
inline int stepsAgainstReadingOrder(const QList<QWidget *> &cycle, QWidget *root)
{
    int backwards = 0;
    for (int i = 0; i < cycle.size(); ++i) {
        if (!readsAfter(cycle[i], cycle[(i + 1) % cycle.size()], root))
            ++backwards;
    }
    return backwards;
}

inline QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("nothing");
    if (auto *button = qobject_cast<const QAbstractButton *>(widget); button && !button->text().isEmpty())
        return button->text();
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

inline std::string describeCycle(const QList<QWidget *> &cycle)
{
    QStringList names;
    for (const QWidget *widget : cycle)
        names << describe(widget);
    return names.join(QStringLiteral(" -> ")).toStdString();
}
