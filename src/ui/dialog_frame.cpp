#include "ui/dialog_frame.h"

#include "l10n/localization_scope.h"
#include "ui/line_icons.h"
#include "ui/text_button.h"
#include "ui/dialog_title.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QScrollArea>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QVBoxLayout *dialogColumn(QDialog *dialog, const QString &title, int width, QLabel *&heading)
{
    dialog->setModal(true);
    dialog->setFixedWidth(width);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);
    heading = makeDialogTitle();
    heading->setTextFormat(Qt::PlainText);
    heading->setText(title);
    return layout;
}

} // namespace

QVBoxLayout *makeDialogColumn(QDialog *dialog, const QString &title, int width)
{
    QLabel *heading = nullptr;
    QVBoxLayout *layout = dialogColumn(dialog, title, width, heading);
    layout->addWidget(heading);
    return layout;
}

QVBoxLayout *makeClosableDialogColumn(QDialog *dialog, const QString &title, int width, const QIcon &icon)
{
    QLabel *heading = nullptr;
    QVBoxLayout *layout = dialogColumn(dialog, title, width, heading);
    heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    if (!icon.isNull()) {
        auto *mark = new QLabel;
        mark->setObjectName(QStringLiteral("dialogIcon"));
        mark->setPixmap(icon.pixmap(20, 20));
        row->addWidget(mark);
    }
    row->addWidget(heading, 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("dialogClose"));
    close->setAutoRaise(true);
    // Out of the Tab chain, so the focus starts on the form (Escape closes as well).
    close->setFocusPolicy(Qt::NoFocus);
    close->setToolTip(l10n().close());
    close->setIcon(lineIcon(LineIcon::Close, dialog->palette().color(QPalette::PlaceholderText), 16));
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    row->addWidget(close);
    layout->addLayout(row);
    return layout;
}

namespace {

// Makes the button its dialog's default when the dialog shows, once the button is in it: the
// dialog then keeps it as its main default, gives it the focus when the form has no field
// to take it, and returns to it after a focused button (which takes Enter itself).
class DefaultOnShow : public QObject {
public:
    DefaultOnShow(QDialog *dialog, QPushButton *button) : QObject(dialog), _button(button)
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !_button)
            return false;
        _button->setDefault(true);
        // A form of buttons alone starts on its default rather than on the first button.
        auto *dialog = static_cast<QWidget *>(watched);
        if (dialog->focusWidget())
            return false;
        for (QWidget *next = dialog->nextInFocusChain(); next != dialog; next = next->nextInFocusChain()) {
            if (!(next->focusPolicy() & Qt::TabFocus) || !next->isEnabled() || !next->isVisibleTo(dialog))
                continue;
            if (qobject_cast<QAbstractButton *>(next))
                _button->setFocus();
            break;
        }
        return false;
    }

private:
    QPointer<QPushButton> _button;
};

} // namespace

QHBoxLayout *makeDialogButtons(QDialog *dialog, const QList<QPushButton *> &buttons, DialogDefault enterPresses)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *cancel = makeOutlinedButton(l10n().cancel());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    for (QPushButton *button : QList<QPushButton *>{cancel} + buttons) {
        // A focused button takes Enter itself; elsewhere in the form Enter goes to the default.
        button->setAutoDefault(true);
        row->addWidget(button);
    }
    if (enterPresses == DialogDefault::Cancel)
        new DefaultOnShow(dialog, cancel);
    else if (enterPresses == DialogDefault::Last && !buttons.isEmpty())
        new DefaultOnShow(dialog, buttons.last());
    return row;
}

QScrollArea *makeDialogScrollArea(QWidget *body)
{
    auto *scroll = new QScrollArea;
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

void growDialogToFit(QDialog *dialog, QScrollArea *scroll)
{
    QWidget *fields = scroll ? scroll->widget() : dialog;
    if (!dialog->isVisible() || !fields || !fields->layout())
        return;
    // A field shown inside a nested box reaches the outer size only after one posted layout
    // request per level: settle the boxes now, innermost first.
    QList<QWidget *> boxes;
    for (QWidget *child : fields->findChildren<QWidget *>())
        if (child->layout() && child->isVisibleTo(fields))
            boxes.append(child);
    const auto depth = [fields](const QWidget *widget) {
        int levels = 0;
        for (; widget && widget != fields; widget = widget->parentWidget())
            ++levels;
        return levels;
    };
    std::stable_sort(boxes.begin(), boxes.end(), [&](QWidget *a, QWidget *b) { return depth(a) > depth(b); });
    for (QWidget *box : boxes)
        box->layout()->activate();
    QLayout *layout = fields->layout();
    layout->activate();
    const int width = scroll ? scroll->viewport()->width() : dialog->width();
    const int content = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    const int around = scroll ? dialog->height() - scroll->viewport()->height() : 0;
    const int wanted = std::min(around + content, dialog->maximumHeight());
    if (wanted <= dialog->height())
        return;
    const QRect before = dialog->geometry();
    QRect grown(before.left(), before.top() - (wanted - before.height()) / 2, before.width(), wanted);
    if (QWidget *parent = dialog->parentWidget()) {
        const QRect area = parent->window()->geometry();
        if (grown.top() < area.top())
            grown.moveTop(area.top());
    }
    dialog->setGeometry(grown);
}
