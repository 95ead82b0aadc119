#pragma once

// A live terminal on the core library: program output is parsed on a worker thread,
// the UI thread takes render-state copies at its own pace and encodes input.
#include "emulator/vt_terminal.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TerminalEmulator : public QObject {
    Q_OBJECT
public:
    TerminalEmulator(int cols, int rows, int scrollback, QObject *parent = nullptr);
    ~TerminalEmulator() override;

    // Program output, parsed in order: off the calling thread, or at once when it is small
    // (kParsedInTurn) and nothing is waiting to be parsed.
    void feed(const QByteArray &bytes);
    // Blocks until everything fed so far is parsed (tests and the benchmark).
    void waitUntilParsed();
    qint64 pendingBytes() const { return _pending.load(); }

    void resize(int cols, int rows);
    void setColors(const GhosttyRenderStateColors &colors);
    // Copies what changed into the render state; false when nothing did.
    bool updateRenderState();
    GhosttyRenderState renderState() const { return _renderState->handle(); }
    int renderCols() const { return _renderCols; }
    int renderRows() const { return _renderRows; }
    TarvexVtModes modes() const;
    QString title() const;

    // Input, encoded the xterm way; the bytes come out of output().
    void key(uint32_t key, uint32_t mods);
    void character(uint32_t codepoint, uint32_t mods);
    void paste(const QString &text);
    void mouseButton(int row, int col, int button, bool pressed, uint32_t mods);
    void mouseMove(int row, int col, uint32_t mods);
    void focus(bool focused);
    void scrollViewport(int lines);
    void scrollToBottom();
    void clear();
    // The user stopped the program (Ctrl+C): the queries in the output it wrote before, what
    // is still queued here and what arrives within kInterruptGrace, go unanswered, so late
    // answers do not land in the shell's next command line.
    void interrupted();
    static constexpr std::chrono::milliseconds kInterruptGrace{200};
    // Another program took the terminal over (a channel replaced): the queries in the output
    // of the one before, still queued here or gathered, go unanswered, since the new program
    // would read their answers as typed keys.
    void programChanged();
    // Small enough that the worst such piece (DECALN and ED 2 in turn) costs the UI thread
    // no more than a frame.
    static constexpr qsizetype kParsedInTurn = 512;

    // Answers gathered before the UI thread takes them, at most: an answer equal to one
    // already gathered is not added again, and a flood of queries beyond the bound goes
    // unanswered rather than piling up in the program's input.
    static constexpr qsizetype kMaxAnswerBytes = 4 * 1024;

signals:
    // Bytes for the program behind the terminal from input (keys, pastes, mouse).
    void output(const QByteArray &bytes);
    // Answers to the program's queries, gathered while its output is parsed: one signal
    // per turn of the UI thread, however many queries came meanwhile.
    void answers(const QByteArray &bytes);
    void contentChanged();
    void titleChanged(const QString &title);
    void bell();
    // The parse backlog crossed its high (true) or low (false) mark.
    void backlogFull(bool full);

private:
    void parseLoop();
    // Called where the library writes for the program: on the parser's thread an answer.
    void onWritePty(const QByteArray &bytes);
    void flushAnswers();
    template <typename Fn>
    auto onUiTurn(Fn fn) const;
    // Runs a key, character or paste and then emits what it wrote for the program.
    template <typename Fn>
    void typeInTurn(Fn fn);
    // Nothing fed so far, nor fed before `until`, is answered.
    void answerNothingUntil(std::chrono::steady_clock::time_point until);

    std::unique_ptr<VtTerminal> _terminal;
    std::unique_ptr<VtRenderState> _renderState;
    GhosttyTerminal _handle = nullptr;
    int _renderCols = 0;
    int _renderRows = 0;

    std::mutex _queueMutex;
    std::condition_variable _queueChanged;
    std::condition_variable _queueDrained;
    struct Chunk {
        QByteArray bytes;
        bool unanswered = false; // written before the user interrupted its program
    };
    std::deque<Chunk> _queue;
    std::chrono::steady_clock::time_point _answerNothingUntil; // under _queueMutex
    std::atomic<bool> _parsingUnanswered{false};
    bool _parsing = false;
    bool _stopping = false;
    std::atomic<qint64> _pending{0};
    std::atomic<bool> _changeSignalled{false};
    std::atomic<bool> _backlogFull{false};
    // The UI thread wants the terminal: the parser steps aside between slices.
    mutable std::atomic<int> _uiWaiting{0};
    std::mutex _answerMutex;
    QByteArray _answers;
    std::vector<QByteArray> _distinctAnswers; // those in _answers, to find a repeat
    std::atomic<bool> _answersPosted{false};
    bool _parsingInTurn = false; // feed() parses on the calling thread: writes are answers
    // Written by typing during a UI turn, emitted once the turn is over.
    bool _typing = false;
    QByteArray _typed;
    std::thread _worker;
};
