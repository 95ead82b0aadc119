/*
 * Shows an icon and a message in the middle of an empty area, and builds a page with a spinner.
 * show() and showError() choose the icon and colour, then both pass the text to setMessage(),
 * which sets alignment and font anew each time, so one message leaves no layout behind for the
 * next.
 */
#include "features/database_workspace/results/workspace_placeholder.h"

#include "ui/busy_spinner.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// The engine's caret line ("      ^") points at a column of the line above it.
bool pointsAtAColumn(const QString &message)
{
    // The multiline option lets ^ and $ match at every line, so a caret line is found inside a
    // longer message. A line such as "a ^ b" does not match.
    static const QRegularExpression caretLine(QStringLiteral("^ *\\^ *$"), QRegularExpression::MultilineOption);
    return caretLine.match(message).hasMatch();
}

} // namespace

WorkspacePlaceholder::WorkspacePlaceholder(QWidget *parent)
    : QWidget(parent), _icon(new QLabel(this)), _message(new QLabel(this)), _button(new QPushButton(this))
{
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _message->setForegroundRole(QPalette::PlaceholderText);
    _icon->setAlignment(Qt::AlignCenter);
    // Starts hidden, and neither show() nor showError() changes that: whoever uses the button
    // shows it.
    _button->hide();
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(_icon);
    column->addWidget(_message);
    column->addWidget(_button, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void WorkspacePlaceholder::show(LineIcon icon, const QString &message)
{
    _icon->setPixmap(lineIcon(icon, palette().color(QPalette::PlaceholderText), 28).pixmap(28, 28));
    // Takes back the body colour an earlier showError() may have set.
    _message->setForegroundRole(QPalette::PlaceholderText);
    setMessage(message, false);
}

void WorkspacePlaceholder::showError(const QString &message)
{
    _icon->setPixmap(lineIcon(LineIcon::Warning, QColor(0xef, 0x44, 0x44), 28).pixmap(28, 28));
    _message->setForegroundRole(QPalette::WindowText);
    setMessage(message, pointsAtAColumn(message));
}

// A caret stands under its column only in fixed-pitch text that starts every line at the
// same edge; centred, it pointed somewhere in the middle.
void WorkspacePlaceholder::setMessage(const QString &message, bool columns)
{
    _message->setAlignment(columns ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    // A default QFont drops the fixed-pitch font of an earlier error, so the label inherits its
    // font again.
    _message->setFont(columns ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont());
    _message->setText(message);
}

QString WorkspacePlaceholder::message() const
{
    return _message->text();
}

QWidget *workspaceProgressPage(QWidget *parent)
{
    auto *progress = new QWidget(parent);
    auto *spinner = new BusySpinner(24, progress);
    // The colour comes from the parent's palette, so parent must not be null.
    spinner->setColor(parent->palette().color(QPalette::Highlight));
    auto *centred = new QVBoxLayout(progress);
    centred->addWidget(spinner, 0, Qt::AlignCenter);
    return progress;
}
