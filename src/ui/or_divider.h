#pragma once

#include <QWidget>

// A thin line with a word in its middle ("OR") between two ways of signing in.
class OrDivider : public QWidget {
    Q_OBJECT
public:
    explicit OrDivider(QWidget *parent = nullptr);
};
