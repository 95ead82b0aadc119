#include "emulator/terminal_emulator.h"

#include <QMetaObject>

#include <algorithm>

namespace {

// Backlog marks for flow control: reading stops above the high mark and resumes below the low one.
constexpr qint64 kBacklogHigh = 512 * 1024;
constexpr qint64 kBacklogLow = 128 * 1024;
// Parsed in slices so a render-state copy never waits long for the terminal.
constexpr qsizetype kSlice = 8 * 1024;

} // namespace

// The library lock is not fair; without this a busy parser could keep the UI waiting.
template <typename Fn>
auto TerminalEmulator::onUiTurn(Fn fn) const
{
    struct Turn {
        std::atomic<int> &waiting;
        explicit Turn(std::atomic<int> &w) : waiting(w) { ++waiting; }
        ~Turn() { --waiting; }
    } turn(_uiWaiting);
    return fn();
}

// Whoever takes the typed bytes may read the screen, which waits for the parser; the
// parser waits while a UI turn is on. So the bytes leave after the turn.
template <typename Fn>
void TerminalEmulator::typeInTurn(Fn fn)
{
    _typing = true;
    onUiTurn(fn);
    _typing = false;
    QByteArray typed;
    typed.swap(_typed);
    if (!typed.isEmpty())
        emit output(typed);
}

TerminalEmulator::TerminalEmulator(int cols, int rows, int scrollback, QObject *parent)
    : QObject(parent), _terminal(GhosttyVt::newTerminal(cols, rows, scrollback))
{
    _handle = _terminal->handle();
    _terminal->onWritePty([this](const QByteArray &bytes) { onWritePty(bytes); });
    _terminal->onBell([this] { emit bell(); });
    _terminal->onTitleChanged([this] { emit titleChanged(_terminal->terminalString()); });
    _renderState = _terminal->createRenderState();
    updateRenderState();
    _worker = std::thread([this] { parseLoop(); });
}

TerminalEmulator::~TerminalEmulator()
{
    {
        std::lock_guard lock(_queueMutex);
        _stopping = true;
    }
    _queueChanged.notify_all();
    _worker.join();
    _renderState->close();
    _terminal->close();
}

void TerminalEmulator::feed(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    {
        std::unique_lock lock(_queueMutex);
        const bool unanswered = std::chrono::steady_clock::now() < _answerNothingUntil;
        if (bytes.size() <= kParsedInTurn && _queue.empty() && !_parsing) {
            // An echo or a prompt: parsed here, in order since nothing waits, without
            // waking the parser thread and waiting for it to wake the UI thread back.
            _parsing = true;
            lock.unlock();
            _parsingUnanswered.store(unanswered);
            _parsingInTurn = true;
            GhosttyBindings::tarvex_vt_feed(_handle, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                            size_t(bytes.size()));
            _parsingInTurn = false;
            lock.lock();
            _parsing = false;
            _queueDrained.notify_all();
            lock.unlock();
            if (!_changeSignalled.exchange(true))
                emit contentChanged(); // on the UI thread already: an idle view paints it at once
            return;
        }
        _queue.push_back({bytes, unanswered});
    }
    const qint64 pending = _pending.fetch_add(bytes.size()) + bytes.size();
    _queueChanged.notify_one();
    if (pending > kBacklogHigh && !_backlogFull.exchange(true))
        emit backlogFull(true);
}

void TerminalEmulator::onWritePty(const QByteArray &bytes)
{
    if (std::this_thread::get_id() != _worker.get_id() && !_parsingInTurn) {
        if (_typing)
            _typed += bytes;
        else
            emit output(bytes);
        return;
    }
    if (_parsingUnanswered.load(std::memory_order_relaxed))
        return;
    // One queued call per batch of answers: a queued signal per 4-byte answer kept the UI
    // thread busy for minutes under a flood of queries.
    {
        std::lock_guard lock(_answerMutex);
        if (_parsingUnanswered.load(std::memory_order_relaxed) || _answers.size() + bytes.size() > kMaxAnswerBytes
            || std::find(_distinctAnswers.begin(), _distinctAnswers.end(), bytes) != _distinctAnswers.end())
            return;
        _answers += bytes;
        _distinctAnswers.push_back(bytes);
    }
    if (!_answersPosted.exchange(true))
        QMetaObject::invokeMethod(this, &TerminalEmulator::flushAnswers, Qt::QueuedConnection);
}

void TerminalEmulator::flushAnswers()
{
    QByteArray batch;
    {
        std::lock_guard lock(_answerMutex);
        batch.swap(_answers);
        _distinctAnswers.clear();
        _answersPosted.store(false);
    }
    if (!batch.isEmpty())
        emit answers(batch);
}

void TerminalEmulator::waitUntilParsed()
{
    std::unique_lock lock(_queueMutex);
    _queueDrained.wait(lock, [this] { return _queue.empty() && !_parsing; });
}

void TerminalEmulator::parseLoop()
{
    std::unique_lock lock(_queueMutex);
    for (;;) {
        _queueChanged.wait(lock, [this] { return _stopping || !_queue.empty(); });
        if (_stopping)
            return;
        QByteArray bytes = std::move(_queue.front().bytes);
        _parsingUnanswered.store(_queue.front().unanswered);
        _queue.pop_front();
        _parsing = true;
        lock.unlock();
        for (qsizetype at = 0; at < bytes.size(); at += kSlice) {
            while (_uiWaiting.load(std::memory_order_acquire) > 0)
                std::this_thread::yield();
            const qsizetype n = std::min(kSlice, bytes.size() - at);
            GhosttyBindings::tarvex_vt_feed(_handle, reinterpret_cast<const uint8_t *>(bytes.constData() + at),
                                            size_t(n));
        }
        const qint64 left = _pending.fetch_sub(bytes.size()) - bytes.size();
        if (left < kBacklogLow && _backlogFull.exchange(false))
            QMetaObject::invokeMethod(this, [this] { emit backlogFull(false); }, Qt::QueuedConnection);
        // One queued notice at a time; the UI thread clears the mark when it copies.
        if (!_changeSignalled.exchange(true))
            QMetaObject::invokeMethod(this, [this] { emit contentChanged(); }, Qt::QueuedConnection);
        lock.lock();
        _parsing = false;
        if (_queue.empty())
            _queueDrained.notify_all();
    }
}

void TerminalEmulator::resize(int cols, int rows)
{
    GhosttyBindings::tarvex_vt_resize(_handle, uint16_t(std::clamp(cols, 1, 65535)), uint16_t(std::clamp(rows, 1, 65535)));
    emit contentChanged();
}

void TerminalEmulator::interrupted()
{
    answerNothingUntil(std::chrono::steady_clock::now() + kInterruptGrace);
}

void TerminalEmulator::programChanged()
{
    answerNothingUntil(std::chrono::steady_clock::now());
}

void TerminalEmulator::answerNothingUntil(std::chrono::steady_clock::time_point until)
{
    std::lock_guard queue(_queueMutex);
    _answerNothingUntil = std::max(_answerNothingUntil, until);
    for (Chunk &chunk : _queue)
        chunk.unanswered = true;
    // Under both locks: an answer the parser gathers from here on sees the mark.
    std::lock_guard answers(_answerMutex);
    _parsingUnanswered.store(true);
    _answers.clear();
    _distinctAnswers.clear();
}

void TerminalEmulator::setColors(const GhosttyRenderStateColors &colors)
{
    GhosttyBindings::tarvex_vt_set_colors(_handle, &colors);
    emit contentChanged();
}

bool TerminalEmulator::updateRenderState()
{
    _changeSignalled.store(false);
    onUiTurn([this] { _renderState->update(); });
    uint16_t cols = 0, rows = 0;
    GhosttyBindings::ghostty_render_state_get(_renderState->handle(), GHOSTTY_RENDER_STATE_DATA_COLS, &cols);
    GhosttyBindings::ghostty_render_state_get(_renderState->handle(), GHOSTTY_RENDER_STATE_DATA_ROWS, &rows);
    _renderCols = cols;
    _renderRows = rows;
    uint32_t dirty = 0;
    GhosttyBindings::ghostty_render_state_get(_renderState->handle(), GHOSTTY_RENDER_STATE_DATA_DIRTY, &dirty);
    return dirty != GHOSTTY_RENDER_STATE_DIRTY_FALSE;
}

TarvexVtModes TerminalEmulator::modes() const
{
    TarvexVtModes modes{};
    onUiTurn([&] { GhosttyBindings::tarvex_vt_get_modes(_handle, &modes); });
    return modes;
}

QString TerminalEmulator::title() const { return _terminal->terminalString(); }

void TerminalEmulator::key(uint32_t key, uint32_t mods)
{
    typeInTurn([&] { GhosttyBindings::tarvex_vt_key(_handle, key, mods); });
}

void TerminalEmulator::character(uint32_t codepoint, uint32_t mods)
{
    typeInTurn([&] { GhosttyBindings::tarvex_vt_char(_handle, codepoint, mods); });
}

void TerminalEmulator::paste(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    typeInTurn([&] {
        GhosttyBindings::tarvex_vt_paste(_handle, reinterpret_cast<const uint8_t *>(utf8.constData()),
                                         size_t(utf8.size()));
    });
}

void TerminalEmulator::mouseButton(int row, int col, int button, bool pressed, uint32_t mods)
{
    GhosttyBindings::tarvex_vt_mouse_button(_handle, row, col, button, pressed, mods);
}

void TerminalEmulator::mouseMove(int row, int col, uint32_t mods)
{
    GhosttyBindings::tarvex_vt_mouse_move(_handle, row, col, mods);
}

void TerminalEmulator::focus(bool focused) { GhosttyBindings::tarvex_vt_focus(_handle, focused); }

void TerminalEmulator::scrollViewport(int lines)
{
    GhosttyBindings::tarvex_vt_scroll_viewport(_handle, lines);
    emit contentChanged();
}

void TerminalEmulator::scrollToBottom() { scrollViewport(-0x7FFFFFFF); }

void TerminalEmulator::clear()
{
    GhosttyBindings::tarvex_vt_clear(_handle);
    emit contentChanged();
}
