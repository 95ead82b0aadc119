/*
 * Gives the rest of the program a cached view of a terminal: the getters return stored values and
 * do not touch the native side. refreshSnapshot renews the lines and snapshots without a signal,
 * while attachExternalTransport raises the revision and emits changed().
 */
#pragma once

// A terminal controller on the app's own terminal core: owns one native terminal and
// its render state, forwards what the terminal sends to the transport, keeps the title.
#include "emulator/vt_terminal.h"
#include "emulator/ghostty_terminal_render_snapshot.h"
#include "emulator/ghostty_terminal_snapshot.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class GhosttyTerminalController : public QObject {
    Q_OBJECT
public:
    using ResizeHook = std::function<void(int cols, int rows, int width, int height)>;
    using Writer = std::function<bool(const QByteArray &)>;

    GhosttyTerminalController(int cols, int rows, int scrollback, QObject *parent = nullptr);
    ~GhosttyTerminalController() override;

    // Creates the terminal if needed and replaces both hooks from an earlier call.
    void attachExternalTransport(ResizeHook resize, Writer write);
    // Stops notifications now; frees the native objects once the event loop turns.
    void dispose();

    int cols() const { return _cols; }
    int rows() const { return _rows; }
    int scrollback() const { return _scrollback; }
    const QString &title() const { return _title; }
    const QStringList &lines() const { return _lines; }
    const GhosttyTerminalSnapshot &plainSnapshot() const { return *_plainSnapshot; }
    const std::optional<GhosttyTerminalRenderSnapshot> &renderSnapshot() const { return _renderSnapshot; }
    bool externalTransport() const { return _externalTransport; }
    bool disposed() const { return _disposed; }
    int revision() const { return _revision; }
    bool hasTerminal() const { return bool(_terminal); }
    bool hasRenderState() const { return bool(_renderState); }

    // Returns the existing terminal or builds it with the stored size and scrollback. The
    // reference must not be kept past dispose(), which gives the object up.
    VtTerminal &ensureTerminal();
    void refreshSnapshot();
    void onTerminalWritePty(const QByteArray &bytes);

signals:
    void changed();

private:
    void markDirty();

    int _scrollback;
    Writer _onWrite;
    ResizeHook _onResize;
    // Null until ensureTerminal runs, and null again after dispose(). The render state is created
    // from this terminal and is closed before it.
    std::unique_ptr<VtTerminal> _terminal;
    std::unique_ptr<VtRenderState> _renderState;
    std::unique_ptr<VtKeyEncoder> _keyEncoder;
    std::unique_ptr<VtMouseEncoder> _mouseEncoder;
    QStringList _lines{QString()};
    // Points at the shared empty snapshot from the start, so plainSnapshot() can dereference it
    // without a check.
    const GhosttyTerminalSnapshot *_plainSnapshot = &GhosttyTerminalSnapshot::empty();
    // Empty until the first refresh that finds a render state, so callers must test it.
    std::optional<GhosttyTerminalRenderSnapshot> _renderSnapshot;
    QString _title = QStringLiteral("Terminal");
    bool _externalTransport = false;
    bool _disposed = false;
    int _revision = 0;
    int _cols;
    int _rows;
};
