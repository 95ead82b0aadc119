/*
 * Puts short message cards over a window's content and takes them away again. show() filters the
 * message, reads the position and sound settings, creates an overlay as a child of the context's
 * top-level window and records it in the shared _entries list. The lifetime timer and the close
 * button both end in remove(), which acts only on an entry still in that list. Each overlay
 * watches its window's resize events to stay in its corner. Sounds go through one replaceable
 * function shared by the whole process.
 */
#include "ui/app_toast.h"

#include <QApplication>

#include <algorithm>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

// A toast destroyed together with its window leaves a null pointer here, not a dangling one; the
// next show() sweeps those out.
QList<QPointer<QWidget>> AppToast::_entries;

namespace {

constexpr int kSideMargin = 18;
constexpr int kTopMargin = 18;
constexpr int kBottomMargin = 42;
constexpr int kMaxWidth = 340;

// Returns a reference to the one stored player, so setSoundPlayer() can replace it by assignment.
std::function<void(AppToastSound)> &soundPlayer()
{
    static std::function<void(AppToastSound)> player = [](AppToastSound) { QApplication::beep(); };
    return player;
}

QColor typeColor(AppToastType type)
{
    switch (type) {
    case AppToastType::Success:
        return QColor(QStringLiteral("#22C55E"));
    case AppToastType::Error:
        return QColor(QStringLiteral("#EF4444"));
    // Info leaves the switch to share the final return, which also covers a value outside the
    // enum.
    case AppToastType::Info:
        break;
    }
    return QColor(QStringLiteral("#6366F1"));
}

// A filled circle in the type's colour with its sign.
class ToastIcon : public QWidget {
public:
    ToastIcon(AppToastType type, QWidget *parent)
        : QWidget(parent), _type(type)
    {
        // The signs in paintEvent() use coordinates fixed for this 20 by 20 square; another size
        // needs new ones.
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(typeColor(_type));
        // One pixel of inset keeps the smoothed edge from being clipped.
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
        QPen pen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        switch (_type) {
        case AppToastType::Success:
            painter.drawPolyline(QPolygonF({QPointF(6, 10.5), QPointF(9, 13.5), QPointF(14.5, 7)}));
            break;
        case AppToastType::Error:
            painter.drawLine(QPointF(7, 7), QPointF(13, 13));
            painter.drawLine(QPointF(13, 7), QPointF(7, 13));
            break;
        case AppToastType::Info:
            // The round, two-wide pen turns this single point into the dot of the "i".
            painter.drawPoint(QPointF(10, 6.5));
            painter.drawLine(QPointF(10, 9.5), QPointF(10, 14));
            break;
        }
    }

private:
    AppToastType _type;
};

} // namespace

// One toast: a card placed in a corner of its window, following the window's size.
class AppToastOverlay : public QFrame {
public:
    AppToastOverlay(QWidget *window, const QString &message, QString position, AppToastType type)
        : QFrame(window), _position(std::move(position))
    {
        setObjectName(QStringLiteral("appToast"));
        setAttribute(Qt::WA_StyledBackground);
        // The id selector keeps the border and background on the card itself, off the label and
        // button inside it.
        setStyleSheet(QStringLiteral("#appToast { background: palette(alternate-base); border: 1px solid palette(mid);"
                                     " border-radius: 8px; }"));
        setMaximumWidth(kMaxWidth);

        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 10, 8, 10);
        layout->setSpacing(10);
        layout->addWidget(new ToastIcon(type, this), 0, Qt::AlignTop);

        auto *text = new QLabel(this);
        // Set before the text, so markup in a message is never interpreted.
        text->setTextFormat(Qt::PlainText);
        text->setText(message);
        text->setWordWrap(true);
        QFont font = text->font();
        font.setWeight(QFont::DemiBold);
        text->setFont(font);
        layout->addWidget(text, 1);

        auto *close = new QToolButton(this);
        close->setAutoRaise(true);
        close->setText(QStringLiteral("✕"));
        close->setFixedSize(18, 18);
        close->setCursor(Qt::PointingHandCursor);
        layout->addWidget(close, 0, Qt::AlignTop);
        connect(close, &QToolButton::clicked, this, [this] { AppToast::remove(this); });

        window->installEventFilter(this);
        // Comes last because the size is computed from the finished layout.
        place();
    }

    const QString &position() const { return _position; }

protected:
    // By the time the resize event arrives the window already has its new size, so place() can
    // read it directly. Returning false lets the window handle the event as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    // Takes the narrowest of the limit, the room between the side margins and the natural width,
    // then the height the wrapped text needs at that width. In a window 300 wide the card gets at
    // most 300 - 36 = 264.
    void place()
    {
        const QWidget *window = parentWidget();
        const int width = std::min({kMaxWidth, window->width() - 2 * kSideMargin, sizeHint().width()});
        resize(width, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
        // Right and top are what remains when the position names neither left nor bottom. For a
        // card 340 wide in a window 1000 wide, right means x = 1000 - 340 - 18 = 642.
        const bool left = _position == QLatin1String("top-left") || _position == QLatin1String("bottom-left");
        const bool bottom = _position == QLatin1String("bottom-left") || _position == QLatin1String("bottom-right");
        const int x = left ? kSideMargin : window->width() - width - kSideMargin;
        const int y = bottom ? window->height() - height() - kBottomMargin : kTopMargin;
        move(x, y);
    }

    QString _position;
};

void AppToast::show(QWidget *context, const SettingsMap &settings, const QString &message, AppToastType type)
{
    if (shouldSuppress(message))
        return;
    QWidget *window = context ? context->window() : nullptr;
    if (!window || message.trimmed().isEmpty())
        return;
    // A missing setting is passed on as nullopt, which keeps it distinct from an empty value.
    const QString position = normalizePosition(settings.contains(QStringLiteral("message_toast_position"))
                                                   ? std::optional(settings.value(QStringLiteral("message_toast_position")))
                                                   : std::nullopt);
    if (position == QLatin1String("off"))
        return;
    // Reached only when a toast will really appear, so position "off" silences the sound too.
    playSound(settings.contains(QStringLiteral("message_sound"))
                  ? std::optional(settings.value(QStringLiteral("message_sound")))
                  : std::nullopt);

    auto *entry = new AppToastOverlay(window, message, position, type);
    // Drops the entries whose widgets are gone before the new one joins at the end, which keeps
    // the list oldest first.
    _entries.removeAll(nullptr);
    _entries.append(entry);
    entry->show();
    entry->raise();
    // With the entry as its context, the timer is cancelled if the toast is destroyed earlier.
    QTimer::singleShot(kLifetimeMs, entry, [entry] { remove(entry); });
}

void AppToast::success(QWidget *context, const SettingsMap &settings, const QString &message)
{
    show(context, settings, message, AppToastType::Success);
}

void AppToast::error(QWidget *context, const SettingsMap &settings, const QString &message)
{
    show(context, settings, message, AppToastType::Error);
}

QList<QWidget *> AppToast::entries()
{
    QList<QWidget *> shown;
    for (const auto &entry : _entries) {
        if (entry)
            shown.append(entry);
    }
    return shown;
}

// The match is exact and case-sensitive: "Top-Left" gives "top-right". "off" is a valid result
// that callers must handle themselves.
QString AppToast::normalizePosition(const std::optional<QString> &value)
{
    static const QStringList known = {QStringLiteral("off"), QStringLiteral("top-left"), QStringLiteral("top-right"),
                                      QStringLiteral("bottom-left"), QStringLiteral("bottom-right")};
    return value && known.contains(*value) ? *value : QStringLiteral("top-right");
}

// An empty function brings the default beep back, so the stored player stays callable.
void AppToast::setSoundPlayer(std::function<void(AppToastSound)> player)
{
    soundPlayer() = player ? std::move(player) : [](AppToastSound) { QApplication::beep(); };
}

// The TLS handshake noise of flaky networks is not worth a toast.
bool AppToast::shouldSuppress(const QString &message)
{
    return message.contains(QLatin1String("HandshakeException"))
        || message.contains(QLatin1String("Connection terminated during handshake"));
}

// A missing setting is silent, like "off". "ping" plays Click and any other text Alert; the
// default player beeps for both.
void AppToast::playSound(const std::optional<QString> &sound)
{
    if (!sound || *sound == QLatin1String("off"))
        return;
    soundPlayer()(*sound == QLatin1String("ping") ? AppToastSound::Click : AppToastSound::Alert);
}

// A toast closed by hand is gone from the list, so its timer removes nothing.
void AppToast::remove(QWidget *entry)
{
    const qsizetype index = _entries.indexOf(entry);
    if (index < 0)
        return;
    _entries.removeAt(index);
    // Deletion waits for the event loop, because the close button calls this from its own click
    // signal.
    entry->deleteLater();
}
