/*
 * Shows one chat message as a header with a copy button above a column of parts. The content is
 * split into prose, which becomes wrapping labels, and code, which becomes framed blocks with
 * their own buttons. setContent replaces the parts and leaves the header alone, so buildParts
 * expects an empty column. The size methods rely on the object name "messageText" to find the
 * prose labels, so that name has to stay the same in both places.
 */
#include "features/assistant/message_bubble.h"

#include "features/assistant/ai_history_service.h"
#include "features/assistant/message_parts.h"
#include "l10n/localization_scope.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kBubbleMaxWidth = 520;

QToolButton *bubbleButton(const QString &name, LineIcon icon, const QColor &color, const QString &tip)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(lineIcon(icon, color, 14));
    button->setToolTip(plainToolTip(tip));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel *plainTextLabel(const QString &text)
{
    auto *label = new QLabel(text);
    // Message text that looks like HTML must show as typed instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

MessageBubble::MessageBubble(const AiAgentMessage &message, PanelColors colors, InsertAction insert, QWidget *parent)
    : QFrame(parent), _message(message), _colors(colors), _insert(std::move(insert))
{
    const bool user = message.role == QLatin1String("user");
    setObjectName(user ? QStringLiteral("userBubble") : QStringLiteral("assistantBubble"));
    setMaximumWidth(kBubbleMaxWidth);
    setStyleSheet(QStringLiteral("MessageBubble { background: %1; border: 1px solid %2; border-radius: 10px; }"
                                 "QLabel { color: %3; background: transparent; }")
                      .arg(user ? colors.userBubble().name(QColor::HexArgb) : colors.surface().name(),
                           colors.border().name(), colors.text().name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(6);
    auto *head = new QHBoxLayout;
    auto *author = new QLabel(user ? l10n().you() : l10n().aiAgent());
    author->setTextFormat(Qt::PlainText);
    author->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(colors.muted().name()));
    head->addWidget(author);
    head->addStretch(1);
    QToolButton *copy = bubbleButton(QStringLiteral("copyMessage"), LineIcon::Clipboard, colors.muted(), l10n().copyMessage());
    // Reads the member when clicked, so after setContent it copies the new text.
    connect(copy, &QToolButton::clicked, this, [this] { QApplication::clipboard()->setText(_message.content); });
    head->addWidget(copy);
    column->addLayout(head);
    // A layout of its own, so that setContent can empty the parts without touching the header.
    _parts = new QVBoxLayout;
    _parts->setSpacing(8);
    column->addLayout(_parts);
    buildParts();
}

// A wrapping label's own hint can be much narrower than its text, so the prose is measured again
// at the widest line the bubble allows. With side margins of 24 in all, text may take 520 - 24 =
// 496; prose needing 300 gives a bubble 324 wide, unless the base hint is wider.
QSize MessageBubble::sizeHint() const
{
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    const int textLimit = kBubbleMaxWidth - margins.left() - margins.right();
    int width = QFrame::sizeHint().width();
    for (const QLabel *label : findChildren<QLabel *>(QStringLiteral("messageText"))) {
        // The height of 1 << 20 is in effect no limit; only the width should make the text wrap.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, textLimit, 1 << 20), Qt::TextWordWrap,
                                                               label->text());
        width = std::max(width, needed.width() + margins.left() + margins.right());
    }
    width = std::min(width, kBubbleMaxWidth);
    // Calls the base version on purpose: the override below calls sizeHint, and the two would
    // recurse without end.
    return {width, QFrame::heightForWidth(width)};
}

int MessageBubble::heightForWidth(int width) const
{
    // The height is worked out for the width the bubble would ask for. Offered 900 with a hint of
    // 324, it answers for 324, where the text wraps into more lines.
    return QFrame::heightForWidth(std::min(width, sizeHint().width()));
}

void MessageBubble::setContent(const QString &content)
{
    _message.content = content;
    // takeAt hands over the layout item but does not delete its widget, so both are deleted, the
    // widget first because it is reached through the item. Deleting at once, not later, keeps old
    // labels out of the next sizeHint. A null item ends the loop.
    while (QLayoutItem *item = _parts->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    buildParts();
}

void MessageBubble::buildParts()
{
    // This content is a marker, not text to show; a translated placeholder stands in its place,
    // and nothing is split.
    if (_message.content == AiHistoryService::kUnreadableContent) {
        QLabel *placeholder = plainTextLabel(l10n().aiHistoryMessageUnreadable());
        placeholder->setObjectName(QStringLiteral("unreadableMessage"));
        placeholder->setStyleSheet(QStringLiteral("font-style: italic; color: %1;").arg(_colors.muted().name()));
        _parts->addWidget(placeholder);
        return;
    }
    for (const MessagePart &part : message_parts::split(_message.content)) {
        if (!part.code) {
            QLabel *text = plainTextLabel(part.text);
            text->setObjectName(QStringLiteral("messageText"));
            _parts->addWidget(text);
        } else {
            _parts->addWidget(codeBlock(part));
        }
    }
}

QWidget *MessageBubble::codeBlock(const MessagePart &part)
{
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("codeBlock"));
    box->setStyleSheet(QStringLiteral("#codeBlock { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(_colors.codeBackground().name(), _colors.border().name()));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 4, 4, 4);
    auto *language = new QLabel(part.language.isEmpty() ? l10n().aiCodeBlock() : part.language);
    language->setTextFormat(Qt::PlainText);
    language->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(_colors.muted().name()));
    header->addWidget(language);
    // The badge only informs: the insert button below depends on part.shell alone.
    if (part.destructive) {
        auto *risky = new QLabel(l10n().aiRiskyBadge());
        risky->setObjectName(QStringLiteral("riskyBadge"));
        risky->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 6px; padding: 1px 6px;"
                                            " font-size: 10px; font-weight: 600; }")
                                 .arg(_colors.danger().name()));
        header->addWidget(risky);
    }
    header->addStretch(1);
    if (part.shell) {
        QToolButton *insert = bubbleButton(QStringLiteral("insertCommand"), LineIcon::Terminal, _colors.accent(),
                                           l10n().insertIntoTerminal());
        // Copied for the lambda, as the part belongs to a list that is gone once buildParts
        // returns. The inserted command is a field separate from the displayed text.
        const QString command = part.insertCommand;
        connect(insert, &QToolButton::clicked, this, [this, command] {
            // The bubble may have been given no insert action; the click then does nothing.
            if (_insert)
                _insert(command);
        });
        header->addWidget(insert);
    }
    QToolButton *copy = bubbleButton(QStringLiteral("copyCode"), LineIcon::Clipboard, _colors.muted(), l10n().copyCode());
    const QString code = part.text;
    connect(copy, &QToolButton::clicked, this, [code] { QApplication::clipboard()->setText(code); });
    header->addWidget(copy);
    column->addLayout(header);
    auto *body = new QLabel(part.text);
    body->setObjectName(QStringLiteral("codeText"));
    body->setTextFormat(Qt::PlainText);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono(QStringLiteral("Menlo"));
    mono.setStyleHint(QFont::Monospace);
    // The system's fixed-width font follows Menlo in the list, for machines that lack it.
    mono.setFamilies({QStringLiteral("Menlo"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    body->setFont(mono);
    body->setContentsMargins(10, 6, 10, 8);
    auto *scroll = new QScrollArea;
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The block is made as tall as its code, so only sideways scrolling is left, for lines that do
    // not wrap.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Measured after the font and margins are set, since both change the hint. A body 60 high
    // gives a scroll area of 74.
    scroll->setFixedHeight(body->sizeHint().height() + 14);
    column->addWidget(scroll);
    return box;
}
