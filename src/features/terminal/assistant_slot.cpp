/*
 * Builds the panel through the factory on opening and deletes it on closing. The factory is held
 * by reference and must outlive the slot.
 */
#include "features/terminal/assistant_slot.h"

#include <QVBoxLayout>

AssistantSlot::AssistantSlot(const AssistantPanelFactory &factory, AssistantPanelRequest request, QWidget *parent)
    : QWidget(parent), _factory(factory), _request(std::move(request))
{
    setObjectName(QStringLiteral("assistantSlot"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void AssistantSlot::setOpen(bool open)
{
    if (!open) {
        // The QPointer clears itself here, so the next opening builds a new panel.
        delete _panel;
        return;
    }
    if (_panel || !_factory)
        return;
    _panel = _factory(_request);
    if (_panel)
        layout()->addWidget(_panel);
}
