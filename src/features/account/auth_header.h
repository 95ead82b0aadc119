#pragma once

#include <QWidget>

class QLabel;

// The logo and product name above the sign-in and password forms, with an
// optional subtitle below.
class AuthHeader : public QWidget {
    Q_OBJECT
public:
    explicit AuthHeader(int logoSize, QWidget *parent = nullptr);
    void setSubtitle(const QString &subtitle);
    QString subtitle() const;

private:
    QLabel *_subtitle;
};
