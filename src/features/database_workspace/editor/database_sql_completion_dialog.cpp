/*
 * Filters the candidate words as the user types and keeps the picked one for the caller. Each edit
 * of the filter runs showMatches(), which refills the list and swaps it with a message when
 * nothing matches. Clicks and Enter both end in choose(), which stores the word and accepts the
 * dialog, so chosen() is meaningful once accepted() is emitted and stays empty after a cancel.
 */
#include "features/database_workspace/editor/database_sql_completion_dialog.h"

#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/line_icons.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kCompletionWidth = 440;
constexpr int kCompletionHeight = 360;

bool isEnter(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// The dialog's first focus comes as a Tab, which would select the name typed so far: the
// next letter would replace it rather than go on with it.
class CompletionFilterField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        // Applies to the first focus alone; later ones keep the usual line edit behaviour.
        if (!_focused) {
            _focused = true;
            deselect();
            // Puts the cursor behind the typed name without selecting it.
            end(false);
        }
    }

private:
    bool _focused = false;
};

} // namespace

DatabaseSqlCompletionDialog::DatabaseSqlCompletionDialog(QStringList candidates, const QString &filter, QWidget *parent)
    : QDialog(parent), _candidates(std::move(candidates)), _filter(new CompletionFilterField(this)),
      _stack(new QStackedWidget(this)), _list(new QListWidget(this)), _empty(new QLabel(this))
{
    // Runs parallel to the candidates, the same index for the same word, so that filtering does
    // not convert every word again on each keystroke.
    _lowered.reserve(_candidates.size());
    for (const QString &word : _candidates)
        _lowered.append(word.toLower());

    QVBoxLayout *column = makeDialogColumn(this, l10n().sqlCompletion(), kCompletionWidth);
    // A fixed height keeps the dialog from changing size as the number of matches changes.
    setFixedHeight(kCompletionHeight);
    _filter->setPlaceholderText(l10n().filterSqlSuggestions());
    _filter->addAction(lineIcon(LineIcon::Search, palette().color(QPalette::PlaceholderText), 16),
                       QLineEdit::LeadingPosition);
    // Set before textChanged is connected, which is why showMatches() is called once by hand
    // below.
    _filter->setText(filter);
    column->addWidget(_filter);

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    _list->setFont(mono);
    // Lets the view measure one row instead of each of them.
    _list->setUniformItemSizes(true);
    _list->setSpacing(0);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setTextElideMode(Qt::ElideMiddle);
    _empty->setText(l10n().noMatchingSuggestions());
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setForegroundRole(QPalette::PlaceholderText);
    _stack->addWidget(_list);
    _stack->addWidget(_empty);
    column->addWidget(_stack, 1);
    column->addLayout(makeDialogButtons(this, {}, DialogDefault::None));

    // Keys go to the focused child first, so both children are watched for the keys the dialog
    // handles itself.
    _filter->installEventFilter(this);
    _list->installEventFilter(this);
    connect(_filter, &QLineEdit::textChanged, this, &DatabaseSqlCompletionDialog::showMatches);
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { choose(item->text()); });
    showMatches();
    _filter->setFocus();
}

QStringList DatabaseSqlCompletionDialog::shownWords() const
{
    QStringList words;
    if (_stack->currentWidget() != _list)
        return words;
    for (int row = 0; row < _list->count(); ++row)
        words.append(_list->item(row)->text());
    return words;
}

// Matches anywhere in the word and without regard to case: " Sel " is looked up as "sel" and finds
// "SELECT". An empty query is contained in every word, so it shows the first kShownWords
// candidates in their sorted order.
void DatabaseSqlCompletionDialog::showMatches()
{
    const QString query = _filter->text().trimmed().toLower();
    _list->clear();
    for (qsizetype i = 0; i < _candidates.size() && _list->count() < kShownWords; ++i) {
        if (_lowered.at(i).contains(query))
            _list->addItem(_candidates.at(i));
    }
    // With a current row from the start, Enter in the filter field takes the first match without a
    // visit to the list.
    if (_list->count() > 0)
        _list->setCurrentRow(0);
    _stack->setCurrentWidget(_list->count() > 0 ? static_cast<QWidget *>(_list) : _empty);
}

void DatabaseSqlCompletionDialog::choose(const QString &word)
{
    // Stored before accept(), because handlers of accepted() read it through chosen().
    _chosen = word;
    accept();
}

bool DatabaseSqlCompletionDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Enter is taken here: left to the dialog it would press Cancel, its only button.
    if (isEnter(key) && (watched == _filter || watched == _list)) {
        // With the message on show there is nothing to choose, but the key is still swallowed, so
        // Enter leaves the dialog open.
        if (QListWidgetItem *current = _list->currentItem(); current && _stack->currentWidget() == _list)
            choose(current->text());
        return true;
    }
    // Moves the focus and nothing more: the first row is already current, and a second Down goes
    // on to the next one.
    if (watched == _filter && key->key() == Qt::Key_Down && _stack->currentWidget() == _list) {
        _list->setFocus();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
