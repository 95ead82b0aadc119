#include "features/account/code_entry_row.h"

#include "l10n/localization_scope.h"
#include "ui/menu_popup.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QValidator>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (isAsciiDigit(c))
            digits.append(c);
    }
    return digits;
}

// Drops every non-digit before it lands in a box, so a code dropped or pasted with
// the middle button as "12 34-56" arrives as "123456" and is spread over the row.
class DigitsOnly : public QValidator {
public:
    using QValidator::QValidator;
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

// One box: the keys that edit the code go to the row; Enter, Tab and the
// clipboard's copy keys keep the line edit's own handling.
class CodeBox : public QLineEdit {
public:
    CodeBox(CodeEntryRow *row, int index) : QLineEdit(row), _row(row), _index(index) {}
    // One digit: the line edit's own hint is sized for a line of text.
    QSize sizeHint() const override { return {48, 54}; }
    QSize minimumSizeHint() const override { return {36, 54}; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Paste)) {
            _row->pasteFromClipboard();
            return;
        }
        switch (event->key()) {
        case Qt::Key_Backspace:
            _row->erase(_index, true);
            return;
        case Qt::Key_Delete:
            _row->erase(_index, false);
            return;
        case Qt::Key_Left:
            _row->moveFocus(_index - 1);
            return;
        case Qt::Key_Right:
            _row->moveFocus(_index + 1);
            return;
        case Qt::Key_Home:
            _row->moveFocus(0);
            return;
        case Qt::Key_End:
            _row->moveFocus(CodeEntryRow::kLength - 1);
            return;
        default:
            break;
        }
        const QString text = event->text();
        const bool typed = !text.isEmpty() && text[0].isPrint()
                           && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typed) {
            // A digit replaces the box's digit; anything else typed is dropped.
            if (text.size() == 1 && isAsciiDigit(text[0]))
                _row->typeDigit(_index, text[0]);
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

    // A digit committed by an input method is typed like a key.
    void inputMethodEvent(QInputMethodEvent *event) override
    {
        const QString commit = event->commitString();
        if (event->preeditString().isEmpty() && commit.size() == 1 && isAsciiDigit(commit[0])) {
            _row->typeDigit(_index, commit[0]);
            event->accept();
            return;
        }
        QLineEdit::inputMethodEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu *menu = _row->createContextMenu(_index);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        popupMenu(menu, event->globalPos());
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
    for (const QLineEdit *box : _boxes)
        joined += box->text();
    return joined;
}

void CodeEntryRow::typeDigit(int index, QChar digit)
{
    _boxes[index]->setText(QString(digit));
    moveFocus(index + 1);
    emit codeChanged();
    emit edited();
}

// Backspace clears the box, or the one before it when the box is empty already and
// moves there; Delete clears the box and stays.
void CodeEntryRow::erase(int index, bool backwards)
{
    int target = index;
    if (backwards && _boxes[index]->text().isEmpty() && index > 0)
        target = index - 1;
    moveFocus(target);
    if (_boxes[target]->text().isEmpty())
        return;
    _boxes[target]->clear();
    emit codeChanged();
    emit edited();
}

void CodeEntryRow::moveFocus(int index)
{
    QLineEdit *box = _boxes[std::clamp(index, 0, kLength - 1)];
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
}

// Text that reached a box without our key handling (dropped, pasted with the middle
// button): several digits fill the row, one moves on.
void CodeEntryRow::handleEdited(int index)
{
    const QString digits = digitsOf(_boxes[index]->text());
    if (digits.size() >= 2) {
        fillDigits(digits);
    } else {
        if (!digits.isEmpty())
            moveFocus(index + 1);
        emit codeChanged();
    }
    emit edited();
}

void CodeEntryRow::fill(const QString &text)
{
    const QString digits = digitsOf(text).left(kLength);
    if (!digits.isEmpty())
        fillDigits(digits);
}

void CodeEntryRow::fillDigits(const QString &digits)
{
    const QString code = digits.left(kLength);
    for (int i = 0; i < kLength; ++i) {
        _boxes[i]->setText(i < code.size() ? QString(code[i]) : QString());
        _boxes[i]->deselect();
    }
    _boxes[std::min<int>(code.size(), kLength - 1)]->setFocus(Qt::OtherFocusReason);
    emit codeChanged();
}

void CodeEntryRow::clear()
{
    for (QLineEdit *box : _boxes)
        box->clear();
    emit codeChanged();
}

void CodeEntryRow::focusFirst()
{
    _boxes[0]->setFocus(Qt::OtherFocusReason);
}

void CodeEntryRow::pasteFromClipboard()
{
    const QString digits = digitsOf(QApplication::clipboard()->text());
    if (digits.isEmpty())
        return;
    fillDigits(digits);
    emit edited();
}

QMenu *CodeEntryRow::createContextMenu(int index)
{
    QMenu *menu = _boxes[index]->createStandardContextMenu();
    const auto actions = menu->actions();
    for (QAction *action : actions) {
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
    if (menu->actions().size() > 1)
        menu->insertSeparator(menu->actions().value(1));
    return menu;
}
