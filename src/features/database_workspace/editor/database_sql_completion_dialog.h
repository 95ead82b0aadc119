#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;

// Picks one completion word: a filter field (starting with the name being typed) over the
// first matching words. A click, or Enter on the current word, accepts the dialog with it;
// Down moves from the filter into the list.
class DatabaseSqlCompletionDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kShownWords = 100;

    DatabaseSqlCompletionDialog(QStringList candidates, const QString &filter, QWidget *parent = nullptr);

    QString chosen() const { return _chosen; }
    QLineEdit *filterField() const { return _filter; }
    QListWidget *wordList() const { return _list; }
    // The words on show, in order (none while the empty text stands in the list's place).
    QStringList shownWords() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showMatches();
    void choose(const QString &word);

    QStringList _candidates;
    QStringList _lowered;
    QLineEdit *_filter;
    QStackedWidget *_stack;
    QListWidget *_list;
    QLabel *_empty;
    QString _chosen;
};
