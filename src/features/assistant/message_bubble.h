#pragma once

#include "features/assistant/panel_colors.h"
#include "features/terminal/terminal_ai_state.h"

#include <QFrame>
#include <functional>

class QVBoxLayout;
struct MessagePart;

// One entry of the conversation: the author, a copy button and the message's parts;
// shell code blocks offer to insert their command (never to run it).
class MessageBubble : public QFrame {
    Q_OBJECT
public:
    using InsertAction = std::function<void(const QString &command)>;

    MessageBubble(const AiAgentMessage &message, PanelColors colors, InsertAction insert, QWidget *parent = nullptr);

    // A streamed reply grows in place.
    void setContent(const QString &content);
    const AiAgentMessage &message() const { return _message; }

    // As wide as its text up to the bubble's limit (a wrapped label alone hints a narrow
    // column for short text), and as tall as that width needs: the list aligns the bubble to
    // one side, so its height must be for its own width, not the list's.
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

private:
    void buildParts();
    QWidget *codeBlock(const MessagePart &part);

    AiAgentMessage _message;
    PanelColors _colors;
    InsertAction _insert;
    QVBoxLayout *_parts;
};
