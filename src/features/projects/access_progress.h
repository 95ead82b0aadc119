#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// One finished remote step as the progress lists it: its label and outcome.
struct AccessStep {
    QString label;
    bool ok = false;
};

// The steps of a running grant operation. A success removes the last failure of the same
// label before it (a retried step shows once, as OK, where it succeeded).
class AccessProgressController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void addStep(const AccessStep &step);
    void finish(bool succeeded, std::optional<QString> message);

    const QList<AccessStep> &steps() const { return _steps; }
    bool finished() const { return _finished; }
    bool succeeded() const { return _succeeded; }
    const std::optional<QString> &message() const { return _message; }

signals:
    void changed();

private:
    QList<AccessStep> _steps;
    bool _finished = false;
    bool _succeeded = false;
    std::optional<QString> _message;
};

// The modal list of a grant operation's steps; only Close (after the end) closes it.
class AccessProgressDialog : public QDialog {
    Q_OBJECT
public:
    AccessProgressDialog(const QString &title, const QString &subtitle, AccessProgressController &controller,
                         QWidget *parent = nullptr);

    // Opens the dialog over the parent and returns its controller at once.
    static AccessProgressController *show(QWidget *parent, const QString &subtitle, const QString &title);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render();

    AccessProgressController &_controller;
    QScrollArea *_scroll;
    QWidget *_box;
    QVBoxLayout *_rows;
    QLabel *_result;
    QWidget *_footer;
};
