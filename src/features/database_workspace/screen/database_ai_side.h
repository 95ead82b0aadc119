#pragma once

#include "features/database_tools/assistant/database_ai_panel.h"

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;
class ResizeHandle;

// The assistant's side panel at the screen's right, its handle and the header's toggle.
// Hidden, the panel is not kept: its conversation ends with it.
class DatabaseAiSide : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kMinWidth = 260;
    static constexpr int kMaxWidth = 600;

    // `inputs` gives the assistant what it takes each time it is shown. The handle and the
    // toggle are made as children of `parent`, for the screen to place.
    DatabaseAiSide(std::function<DatabaseAiPanel::Inputs()> inputs, bool allowed, QWidget *parent);

    bool shown() const { return _shown; }
    void setShown(bool shown);
    DatabaseAiPanel *panel() const { return _panel; }
    // Ends the conversation before what its context reads goes.
    void endConversation();
    int sideWidth() const { return _width; }
    void setSideWidth(int width);

    ResizeHandle *handle() const { return _handle; }
    QToolButton *toggle() const { return _toggle; }

private:
    std::function<DatabaseAiPanel::Inputs()> _inputs;
    bool _shown = false;
    int _width = kWidth;
    // How far the panel may widen in the drag under way.
    int _room = 0;
    QLabel *_title;
    QToolButton *_hide;
    QToolButton *_toggle;
    ResizeHandle *_handle;
    DatabaseAiPanel *_panel = nullptr;
};
