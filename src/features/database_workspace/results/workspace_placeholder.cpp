#include "features/database_workspace/results/workspace_placeholder.h"

#include "ui/busy_spinner.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

WorkspacePlaceholder::WorkspacePlaceholder(QWidget *parent)
    : QWidget(parent), _icon(new QLabel(this)), _message(new QLabel(this)), _button(new QPushButton(this))
{
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _message->setForegroundRole(QPalette::PlaceholderText);
    _icon->setAlignment(Qt::AlignCenter);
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
    _message->setForegroundRole(QPalette::PlaceholderText);
    _message->setText(message);
}

void WorkspacePlaceholder::showError(const QString &message)
{
    _icon->setPixmap(lineIcon(LineIcon::Warning, QColor(0xef, 0x44, 0x44), 28).pixmap(28, 28));
    _message->setForegroundRole(QPalette::WindowText);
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
    spinner->setColor(parent->palette().color(QPalette::Highlight));
    auto *centred = new QVBoxLayout(progress);
    centred->addWidget(spinner, 0, Qt::AlignCenter);
    return progress;
}
