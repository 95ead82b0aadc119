/*
 * Builds a popup of custom rows and turns its closing into the result of a coroutine. Each row
 * reports a key through a callback that stores it in the coroutine's local variable and closes the
 * menu; the hide signal then wakes the coroutine, which deletes the menu and returns the key.
 * Mouse clicks reach a row directly, keyboard choices through its QWidgetAction, and both end in
 * choose(). The key must be stored before the menu closes, and the menu must outlive the late
 * keyboard signal.
 */
#include "features/terminal/toolbar_menu.h"

#include "config/theme.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/menu_popup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace {

// The same for every row, so one without a subtitle is as tall as the rest.
constexpr int kMenuRowHeight = 48;

// Plain text keeps a name with markup characters literal. The label lets mouse events through, so
// a press on the text lands on the row beneath it.
QLabel *elidedLabel(const QString &text, int pixelSize, int width, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    label->setToolTip(plainToolTip(text));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Draws one entry and answers with its key or its delete key. It keeps a copy of the entry,
// because the callbacks run long after the constructor.
class ToolbarMenuRow : public QWidget {
public:
    ToolbarMenuRow(const ToolbarMenuEntry &entry, int width, std::function<void(const QString &)> choose,
                   QWidget *parent)
        : QWidget(parent), _entry(entry), _choose(std::move(choose))
    {
        setObjectName(QStringLiteral("menuRow"));
        setProperty("key", entry.key);
        setFixedSize(width, kMenuRowHeight);
        // Hover makes the row repaint as the pointer enters and leaves; the styled background lets
        // a plain QWidget subclass paint the style sheet's highlight.
        setAttribute(Qt::WA_Hover);
        setAttribute(Qt::WA_StyledBackground);
        if (entry.enabled)
            setStyleSheet(QStringLiteral("QWidget#menuRow:hover { background: palette(highlight); border-radius: 4px; }"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 4, 6, 4);
        row->setSpacing(6);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        // Labels are cut to fit beside the fixed parts: at width 300 a row with a delete button
        // leaves 300 - 24 - 30 = 246 px for text, and a marked title 18 less, 228.
        const int textWidth = width - 24 - (entry.deleteKey.isEmpty() ? 0 : 30);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(4);
        QLabel *title = elidedLabel(entry.title, 13, textWidth - (entry.marked ? 18 : 0), this);
        if (!entry.enabled)
            title->setForegroundRole(QPalette::PlaceholderText);
        titleRow->addWidget(title);
        if (entry.marked) {
            auto *mark = new QLabel(this);
            mark->setPixmap(lineIcon(LineIcon::ShieldCheck, brand::kAccent, 12).pixmap(12, 12));
            titleRow->addWidget(mark);
        }
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        if (!entry.subtitle.isEmpty()) {
            QLabel *subtitle = elidedLabel(entry.subtitle, 11, textWidth, this);
            subtitle->setForegroundRole(QPalette::PlaceholderText);
            texts->addWidget(subtitle);
        }
        row->addLayout(texts, 1);
        if (!entry.deleteKey.isEmpty()) {
            auto *remove = new QToolButton(this);
            remove->setObjectName(QStringLiteral("menuRowDelete"));
            remove->setAutoRaise(true);
            remove->setToolTip(plainToolTip(entry.deleteTip));
            remove->setIcon(lineIcon(LineIcon::Close, QColor(QStringLiteral("#EF4444")), 14));
            // Calls the callback directly, past choose(), so the row's own key is not sent. The
            // button takes its clicks itself, and they do not count as a click on the row.
            connect(remove, &QToolButton::clicked, this, [this] { _choose(_entry.deleteKey); });
            row->addWidget(remove);
        }
    }

    // Shared end of mouse and keyboard choices; a disabled row gives no answer and leaves the menu
    // open.
    void choose()
    {
        if (_entry.enabled)
            _choose(_entry.key);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The pressed widget also gets a release that happens elsewhere, so dragging off the row
        // before letting go chooses nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            choose();
    }

private:
    ToolbarMenuEntry _entry;
    std::function<void(const QString &)> _choose;
};

} // namespace

QCoro::Task<std::optional<QString>> chooseFromToolbarMenu(QWidget *button, QList<ToolbarMenuEntry> entries,
                                                          int minWidth, int maxWidth, int maxHeight)
{
    if (!button)
        co_return std::nullopt;
    // Turns null if the button is destroyed during the waits below. Until the menu is up nothing
    // suspends, so the plain pointer serves for placing it.
    QPointer<QWidget> mounted(button);
    // Owned here, not by the button, so a vanished button cannot take the menu (and
    // this task's wake-up) with it.
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("toolbarMenu"));
    menu->setStyleSheet(QStringLiteral(
        "QMenu { background: palette(window); border: 1px solid palette(mid); border-radius: 8px; padding: 4px; }"));
    roundMenuCorners(menu.get(), 8);
    // Zero, the default, sets no limit.
    if (maxHeight > 0)
        menu->setMaximumHeight(maxHeight);
    int width = minWidth;
    for (const ToolbarMenuEntry &entry : entries)
        width = std::max(width, QFontMetrics(menu->font()).horizontalAdvance(entry.title) + 60);
    // The widest title plus 60 px decides, within the limits: with 240 and 420, a 150 px title
    // gives 240, a 300 px one 360, and a 500 px one 420 with its text elided. The upper limit wins
    // if the two conflict.
    width = std::min(width, maxWidth);

    std::optional<QString> chosen;
    QMenu *owner = menu.get();
    for (const ToolbarMenuEntry &entry : entries) {
        auto *action = new QWidgetAction(owner);
        // Capturing chosen by reference works across the waits because it lives in the coroutine's
        // frame. It is set before close(), whose hide signal wakes the coroutine.
        auto *row = new ToolbarMenuRow(entry, width, [&chosen, owner](const QString &key) {
            chosen = key;
            owner->close();
        }, owner);
        action->setDefaultWidget(row);
        action->setEnabled(entry.enabled);
        // Enter on a highlighted row triggers the action, not the row widget, so it is passed on.
        // Row and action both belong to the menu and go with it.
        QObject::connect(action, &QAction::triggered, owner, [row] { row->choose(); });
        owner->addAction(action);
    }
    // Below the button, left-aligned with it, but never past the window's right edge.
    QPoint at = button->mapToGlobal(QPoint(0, button->height()));
    const QWidget *window = button->window();
    const int windowRight = window->mapToGlobal(QPoint(window->width(), 0)).x();
    const int windowLeft = window->mapToGlobal(QPoint(0, 0)).x();
    // In a window from x = 100 to 900, a 300 px menu for a button at 750 moves left to 600. A menu
    // wider than the window starts at the window's left edge.
    at.setX(std::max(windowLeft, std::min(at.x(), windowRight - menu->sizeHint().width())));
    popupMenu(menu.get(), at);
    co_await qCoro(owner, &QMenu::aboutToHide);
    // A keyboard choice is announced right after the menu hides.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The zero-length sleep has returned to the event loop, so the menu is not deleted from within
    // its own hide signal. Its actions and rows go with it.
    menu.reset();
    // A choice is dropped when its button is gone, so the caller sees the same result as for a
    // menu closed without choosing.
    if (!mounted)
        co_return std::nullopt;
    co_return chosen;
}
