/*
 * Stacks label row, editor and error text in one widget, and turns a line edit into a password
 * input with a toggle. The constructor connects the editor's change signal to setError, so setting
 * an error shows the text and marks the editor, and the next edit undoes both. The reveal toggle
 * keeps no state of its own: the echo mode says what is shown.
 */
#include "ui/form_field.h"

#include "l10n/localization_scope.h"
#include "ui/label_row_layout.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/reveal_shortcut.h"
#include "ui/status_text.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

FormField::FormField(QWidget *editor, QWidget *parent)
    : QWidget(parent), _editor(editor), _labelRow(new QWidget), _label(new QLabel), _errorLabel(new QLabel)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *row = new LabelRowLayout(_labelRow);
    _label->setProperty("fieldLabel", true);
    _label->setBuddy(editor);
    row->addWidget(_label);
    layout->addWidget(_labelRow);
    layout->addWidget(editor);
    _errorLabel->setObjectName(QStringLiteral("fieldError"));
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setWordWrap(true);
    QPalette red = _errorLabel->palette();
    red.setColor(QPalette::WindowText, StatusText::errorColor());
    _errorLabel->setPalette(red);
    QFont small = _errorLabel->font();
    small.setPixelSize(12);
    _errorLabel->setFont(small);
    _errorLabel->hide();
    layout->addWidget(_errorLabel);
    // The check skips the restyling in setError on each keystroke while no error is set.
    const auto clear = [this] {
        if (_error)
            setError(std::nullopt);
    };
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        line->setMinimumHeight(36);
        // textEdited and activated come from the user alone, whereas textChanged also fires when
        // code sets the area's text, which then clears the error too.
        connect(line, &QLineEdit::textEdited, this, clear);
    } else if (auto *area = qobject_cast<QPlainTextEdit *>(editor)) {
        connect(area, &QPlainTextEdit::textChanged, this, clear);
    } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        combo->setMinimumHeight(36);
        connect(combo, &QComboBox::activated, this, clear);
    }
}

void FormField::setLabel(const QString &label)
{
    _label->setText(label);
}

void FormField::setError(const std::optional<QString> &error)
{
    _error = error;
    _errorLabel->setText(error.value_or(QString()));
    _errorLabel->setVisible(error.has_value());
    _editor->setProperty("fieldError", error.has_value());
    // Style sheet rules that select on a property are matched when a widget is polished, so the
    // new value needs this pair to show.
    _editor->style()->unpolish(_editor);
    _editor->style()->polish(_editor);
}

void addRevealToggle(QLineEdit *edit)
{
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    QAction *reveal = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
    reveal->setObjectName(QStringLiteral("revealPassword"));
    const auto show = [edit, reveal](bool revealed) {
        edit->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
        reveal->setIcon(lineIcon(revealed ? LineIcon::EyeOff : LineIcon::Eye,
                                 edit->palette().color(QPalette::PlaceholderText)));
        reveal->setToolTip(plainToolTip(revealToolTip(revealed)));
    };
    QObject::connect(reveal, &QAction::triggered, edit,
                     [edit, show] { show(edit->echoMode() == QLineEdit::Password); });
    // Going through the action gives the shortcut and the click one path.
    addRevealShortcut(edit, [reveal] { reveal->trigger(); });
    // Sets the masked mode, first icon and tool tip together.
    show(false);
}
