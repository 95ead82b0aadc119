/*
 * Makes six line edits act as one code field. Typing lands in handleEdited, which moves the focus
 * or, when a box holds several digits, hands them to fill; the paste entry of the context menu
 * reaches fill directly. The boxes share one validator, and their texts are the only store of the
 * code, which code() joins anew on each call.
 */
#include "widgets/common/code_entry_row.h"

#include "l10n/app_localizations_ext.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QValidator>

namespace {

QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

// Drops every non-digit before it lands in a box, so a pasted "12 34-56" arrives
// as "123456" and can be spread over the row.
class DigitsOnly : public QValidator {
public:
    using QValidator::QValidator;
    // Rewrites the input instead of refusing it, so the result is Acceptable in every case. The
    // limit is the length of the whole row, not one digit, so a box can hold a pasted code until
    // handleEdited spreads it. With the cursor at 8 after "12 34-56", the text shrinks to six
    // digits and the cursor is pulled back to 6.
    State validate(QString &input, int &pos) const override
    {
        const QString digits = digitsOf(input).left(CodeEntryRow::kLength);
        if (digits != input) {
            pos = std::min<int>(pos, digits.size());
            input = digits;
        }
        return Acceptable;
    }
};

class CodeBox : public QLineEdit {
public:
    CodeBox(CodeEntryRow *row, int index) : QLineEdit(row), _row(row), _index(index) {}
    // One digit: the line edit's own hint is sized for a line of text.
    QSize sizeHint() const override { return {48, 54}; }
    QSize minimumSizeHint() const override { return {36, 54}; }

protected:
    // Shows the row's menu in place of the line edit's own. popup returns at once, so the menu has
    // to delete itself when it closes.
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu *menu = _row->createContextMenu(_index);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

private:
    CodeEntryRow *_row;
    int _index;
};

} // namespace

CodeEntryRow::CodeEntryRow(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *validator = new DigitsOnly(this);
    for (int i = 0; i < kLength; ++i) {
        auto *box = new CodeBox(this, i);
        box->setObjectName(QStringLiteral("codeBox%1").arg(i + 1));
        box->setProperty("codeBox", true);
        box->setAlignment(Qt::AlignCenter);
        box->setValidator(validator);
        box->setInputMethodHints(Qt::ImhDigitsOnly);
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont font;
        font.setPixelSize(22);
        font.setWeight(QFont::DemiBold);
        box->setFont(font);
        // textEdited fires for the user's edits but not for setText, so fill can write the boxes
        // without coming back into handleEdited.
        connect(box, &QLineEdit::textEdited, this, [this, i] { handleEdited(i); });
        connect(box, &QLineEdit::returnPressed, this, [this] {
            if (isComplete())
                emit submitted();
        });
        _boxes[i] = box;
        layout->addWidget(box);
    }
}

QString CodeEntryRow::code() const
{
    QString joined;
    // An empty box adds nothing, so the result tells how many digits there are, not where a gap
    // is.
    for (const QLineEdit *box : _boxes)
        joined += box->text();
    return joined;
}

void CodeEntryRow::handleEdited(int index)
{
    const QString digits = digitsOf(_boxes[index]->text());
    // Several digits are spread from the first box on, whichever box took them: "1234" in the
    // third box fills boxes one to four and empties the last two.
    if (digits.size() >= 2) {
        fill(digits);
        return;
    }
    // A digit moves the focus forward and an emptied box moves it back; the ends of the row have
    // no neighbour to move to.
    if (!digits.isEmpty() && index < kLength - 1)
        _boxes[index + 1]->setFocus();
    else if (digits.isEmpty() && index > 0)
        _boxes[index - 1]->setFocus();
    emit codeChanged();
    // Checked whichever box was edited, so filling a gap in the middle also ends the entry.
    if (isComplete())
        releaseFocus();
}

void CodeEntryRow::fill(const QString &text)
{
    const QString digits = digitsOf(text).left(kLength);
    if (digits.isEmpty())
        return;
    for (int i = 0; i < kLength; ++i) {
        // Boxes past the last digit are emptied, so a longer earlier code leaves nothing behind.
        _boxes[i]->setText(i < digits.size() ? QString(digits[i]) : QString());
        _boxes[i]->deselect();
    }
    // The focus goes to the next empty box: three digits focus index 3. Six digits would give
    // index 6, so it is capped at 5.
    _boxes[std::min<int>(digits.size(), kLength - 1)]->setFocus();
    emit codeChanged();
    if (digits.size() == kLength)
        releaseFocus();
}

void CodeEntryRow::clear()
{
    for (QLineEdit *box : _boxes)
        box->clear();
    emit codeChanged();
}

void CodeEntryRow::focusFirst()
{
    _boxes[0]->setFocus();
}

void CodeEntryRow::releaseFocus()
{
    for (QLineEdit *box : _boxes) {
        if (box->hasFocus())
            box->clearFocus();
    }
}

void CodeEntryRow::pasteFromClipboard()
{
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty())
        fill(text);
}

// The caller owns the returned menu and must see to its deletion.
QMenu *CodeEntryRow::createContextMenu(int index)
{
    QMenu *menu = _boxes[index]->createStandardContextMenu();
    const auto actions = menu->actions();
    for (QAction *action : actions) {
        // The standard paste entry is found by its object name, since its text changes with the
        // language.
        if (action->objectName() == QLatin1String("edit-paste"))
            menu->removeAction(action);
    }
    auto *paste = new QAction(l10n().paste(), menu);
    paste->setObjectName(QStringLiteral("code-paste"));
    connect(paste, &QAction::triggered, this, [this, menu] {
        menu->close();
        pasteFromClipboard();
    });
    menu->insertAction(menu->actions().value(0), paste);
    // The separator divides paste from the entries after it, so it is left out when paste stands
    // alone.
    if (menu->actions().size() > 1)
        menu->insertSeparator(menu->actions().value(1));
    return menu;
}
