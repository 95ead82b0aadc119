#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class SftpTransferQueue;
struct SftpTransferJob;

// The transfers panel under the panes: the six newest jobs with progress, rate and time
// left, their buttons, and the queue's controls.
class SftpTransferLog : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<int()> parallel;
        std::function<void(int)> setParallel;
        std::function<bool()> conflictRemembered;
        std::function<void()> resetConflictPolicy;
        std::function<void()> hide;
    };
    SftpTransferLog(SftpTransferQueue &queue, Actions actions, QWidget *parent = nullptr);

    static constexpr int kRows = 6;

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Row {
        QWidget *widget = nullptr;
        QLabel *icon = nullptr;
        QLabel *name = nullptr;
        QProgressBar *bar = nullptr;
        QLabel *status = nullptr;
        QToolButton *pause = nullptr;
        QToolButton *resume = nullptr;
        QToolButton *cancel = nullptr;
        QToolButton *retry = nullptr;
        int jobId = 0;
        QColor colour;
    };
    void refresh();
    // The row buttons' icons in the theme's text colour.
    void paintIcons();
    void fill(Row &row, const SftpTransferJob &job);

    SftpTransferQueue &_queue;
    Actions _actions;
    QLabel *_parallel = nullptr;
    QToolButton *_reset = nullptr;
    QList<Row> _rows;
};
