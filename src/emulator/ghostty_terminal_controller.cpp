/*
 * Builds the native terminal lazily, on the first ensureTerminal, which wires its callbacks,
 * creates the render state and fills the snapshots. Attaching a transport goes through that same
 * path, then stores the hooks and announces a change. Bytes the terminal sends reach the transport
 * only while a writer is stored. Disposal empties the controller at once but closes the native
 * objects later.
 */
#include "emulator/ghostty_terminal_controller.h"

#include <QCoreApplication>
#include <QTimer>

GhosttyTerminalController::GhosttyTerminalController(int cols, int rows, int scrollback, QObject *parent)
    : QObject(parent), _scrollback(scrollback), _cols(cols), _rows(rows)
{
}

GhosttyTerminalController::~GhosttyTerminalController()
{
    // The flag keeps an explicit dispose() followed by destruction from closing twice.
    if (!_disposed)
        dispose();
}

VtTerminal &GhosttyTerminalController::ensureTerminal()
{
    if (_terminal)
        return *_terminal;
    auto terminal = GhosttyVt::newTerminal(_cols, _rows, _scrollback);
    // The title callback needs this pointer. It stays valid after the move below, since moving a
    // unique_ptr does not move the object it owns.
    VtTerminal *raw = terminal.get();
    terminal->onWritePty([this](const QByteArray &bytes) { onTerminalWritePty(bytes); });
    terminal->onBell({});
    terminal->onTitleChanged([this, raw] { _title = raw->terminalString(); });
    terminal->onSizeQuery({});
    terminal->onColorSchemeQuery({});
    terminal->onDeviceAttributesQuery({});
    terminal->onEnquiry([] { return QByteArray(); });
    terminal->onXtversion([] { return QString(); });
    _terminal = std::move(terminal);
    _renderState = _terminal->createRenderState();
    refreshSnapshot();
    return *_terminal;
}

void GhosttyTerminalController::refreshSnapshot()
{
    _lines.clear();
    for (int i = 0; i < _rows; ++i)
        _lines.append(QString());
    _plainSnapshot = &GhosttyTerminalSnapshot::empty();
    // Without a render state the old snapshot is dropped, so readers see none instead of a stale
    // one.
    if (!_renderState) {
        _renderSnapshot.reset();
        return;
    }
    // Updating comes first, or the snapshot would show the state of the previous update.
    _renderState->update();
    _renderSnapshot = toRenderSnapshot(_renderState->snapshot());
}

void GhosttyTerminalController::onTerminalWritePty(const QByteArray &bytes)
{
    if (_onWrite)
        _onWrite(QByteArray(bytes.constData(), bytes.size()));
}

void GhosttyTerminalController::attachExternalTransport(ResizeHook resize, Writer write)
{
    ensureTerminal();
    _onWrite = std::move(write);
    _onResize = std::move(resize);
    _externalTransport = true;
    markDirty();
}

void GhosttyTerminalController::markDirty()
{
    // The revision grows even after disposal; only the signal is held back.
    ++_revision;
    if (!_disposed)
        emit changed();
}

void GhosttyTerminalController::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    // The native objects leave after one turn of the event loop, in this order.
    struct Native {
        std::unique_ptr<VtKeyEncoder> keyEncoder;
        std::unique_ptr<VtMouseEncoder> mouseEncoder;
        std::unique_ptr<VtRenderState> renderState;
        std::unique_ptr<VtTerminal> terminal;
        void close()
        {
            if (keyEncoder)
                keyEncoder->close();
            keyEncoder.reset();
            if (mouseEncoder)
                mouseEncoder->close();
            mouseEncoder.reset();
            if (renderState)
                renderState->close();
            renderState.reset();
            if (terminal)
                terminal->close();
            terminal.reset();
        }
    };
    // The move leaves the members null, so hasTerminal() turns false at once. The shared pointer
    // keeps the objects alive inside the queued lambda. The timer's context is the application,
    // not this controller, so the close still runs if the controller is deleted first; with no
    // application it runs immediately.
    auto native = std::make_shared<Native>(
        Native{std::move(_keyEncoder), std::move(_mouseEncoder), std::move(_renderState), std::move(_terminal)});
    _onWrite = nullptr;
    _onResize = nullptr;
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), [native] { native->close(); });
    else
        native->close();
    disconnect(this, &GhosttyTerminalController::changed, nullptr, nullptr);
}
