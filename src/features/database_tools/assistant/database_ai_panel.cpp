/*
 * Shows a chat with an AI provider about a database and drives one request at a time. send()
 * records the question, locks the input and starts ask(), which waits for the service, stores the
 * answer or the error and unlocks again. The view is derived from _messages, _sending and _error
 * by showState(), so a change to any of them has to be followed by that call. Without a provider
 * configuration the panel holds only a placeholder, and send() does nothing.
 */
#include "features/database_tools/assistant/database_ai_panel.h"

#include "config/theme.h"
#include "features/assistant/message_bubble.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/status_text.h"
#include "ui/text_button.h"
#include "ui/themed_check_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The terminal assistant's bubble: fenced code blocks apart, the rest as plain text; an
// answer holding SQL offers to open it in a new tab, unrun.
QWidget *messageBubble(const DatabaseAiMessage &message, const std::function<void(const QString &)> &openSql,
                       const PanelColors &colors)
{
    const bool user = message.role == QLatin1String("user");
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new MessageBubble(AiAgentMessage{QString(), message.role, message.content}, colors, nullptr));
    if (!user) {
        const std::optional<QString> sql = DatabaseAiService::extractSql(message.content);
        if (sql && !sql->isEmpty()) {
            QPushButton *open = makeTextButton(plainLabel(l10n().openSql()));
            open->setObjectName(QStringLiteral("openSql"));
            // The handler owns copies of the callback and the SQL, because the references passed
            // to this function end long before a click. With holder as context, the connection
            // goes when the bubble is deleted.
            QObject::connect(open, &QPushButton::clicked, holder, [openSql, text = *sql] { openSql(text); });
            column->addWidget(open, 0, Qt::AlignLeft);
        }
    }
    // The stretch takes the free side of the row: before the column it pushes the user's bubble
    // right, after it the answer stays left.
    if (user)
        row->addStretch(1);
    row->addLayout(column);
    if (!user)
        row->addStretch(1);
    return holder;
}

} // namespace

DatabaseAiPanel::DatabaseAiPanel(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
    , _service(_inputs.geminiUrl, _inputs.openAiUrl)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    // Returning here leaves the widget pointers below null, which is why send() tests the
    // configuration before it touches the question field.
    if (!_inputs.config) {
        auto *placeholder = new QLabel(l10n().configureAiProviderDatabase());
        placeholder->setObjectName(QStringLiteral("noProvider"));
        placeholder->setWordWrap(true);
        placeholder->setAlignment(Qt::AlignCenter);
        layout->addWidget(placeholder, 1);
        return;
    }
    const AiProviderConfig &config = *_inputs.config;
    auto *header = new QHBoxLayout;
    auto *provider = new QLabel(ai_provider::label(config.provider));
    QFont bold = provider->font();
    bold.setWeight(QFont::DemiBold);
    provider->setFont(bold);
    auto *model = new QLabel;
    // Plain text keeps a model name that contains markup from being rendered as such. The name is
    // cut to 200 pixels with the font the label has at this moment.
    model->setTextFormat(Qt::PlainText);
    model->setText(QFontMetrics(model->font()).elidedText(config.effectiveModel(), Qt::ElideRight, 200));
    model->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    _clear = new QToolButton;
    _clear->setObjectName(QStringLiteral("clearConversation"));
    _clear->setAutoRaise(true);
    _clear->setToolTip(l10n().clearConversation());
    _clear->setIcon(lineIcon(LineIcon::Trash, palette().color(QPalette::PlaceholderText), 16));
    connect(_clear, &QToolButton::clicked, this, &DatabaseAiPanel::clearConversation);
    header->addWidget(provider);
    header->addWidget(model, 1);
    header->addWidget(_clear);
    layout->addLayout(header);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("conversation"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget;
    _conversation = new QVBoxLayout(list);
    _conversation->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    _progress = new QProgressBar;
    // An equal minimum and maximum of 0 makes Qt show a busy bar instead of a percentage.
    _progress->setRange(0, 0);
    _progress->setMaximumHeight(3);
    _progress->setTextVisible(false);
    layout->addWidget(_progress);
    _errorLine = new QLabel;
    _errorLine->setObjectName(QStringLiteral("errorLine"));
    _errorLine->setTextFormat(Qt::PlainText);
    _errorLine->setWordWrap(true);
    _errorLine->setStyleSheet(QStringLiteral("color: %1;").arg(StatusText::errorColor().name()));
    layout->addWidget(_errorLine);

    _question = new QPlainTextEdit;
    _question->setObjectName(QStringLiteral("question"));
    _question->setPlaceholderText(l10n().askDatabaseQuestion());
    const int line = _question->fontMetrics().lineSpacing();
    // Room for two to five lines plus 14 pixels: with a line spacing of 16 the field is between 46
    // and 94 pixels high.
    _question->setMinimumHeight(2 * line + 14);
    _question->setMaximumHeight(5 * line + 14);
    // The field's submit action: Enter sends, Shift+Enter starts a new line; Tab moves on.
    _question->setTabChangesFocus(true);
    _question->installEventFilter(this);
    auto *input = new QHBoxLayout;
    input->addWidget(_question, 1);
    _send = new QToolButton;
    _send->setObjectName(QStringLiteral("send"));
    _send->setToolTip(l10n().send());
    _send->setIcon(lineIcon(LineIcon::ArrowRight, brand::kAccent, 18));
    connect(_send, &QToolButton::clicked, this, &DatabaseAiPanel::send);
    input->addWidget(_send, 0, Qt::AlignBottom);
    layout->addLayout(input);
    _sampleRows = new ThemedCheckBox;
    _sampleRows->setObjectName(QStringLiteral("sampleRows"));
    _sampleRows->setText(plainLabel(l10n().includeFiveSampleRows()));
    layout->addWidget(_sampleRows);
    auto *sampleNote = new QLabel(l10n().sampleDataSentToProvider());
    sampleNote->setWordWrap(true);
    sampleNote->setStyleSheet(QStringLiteral("color: palette(placeholder-text); font-size: 11px;"));
    layout->addWidget(sampleNote);
    // Has to stay last, because showState() uses the widgets created above without checking them.
    showState();
}

DatabaseAiPanel::~DatabaseAiPanel()
{
    // The destructor's body runs while the fields still exist, so replies are aborted before
    // anything they might report to is gone. _tasks is declared last and is therefore the first
    // field destroyed afterwards.
    _service.close();
}

void DatabaseAiPanel::clearConversation()
{
    // Clearing is refused during a request, as the answer would otherwise land in an emptied
    // conversation without its question.
    if (_sending)
        return;
    _messages.clear();
    _error.reset();
    showState();
}

bool DatabaseAiPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _question && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Return is the main key and Enter the one on the keypad. Only Shift is tested, so
        // Ctrl+Enter sends as well.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            // Reporting the key as handled keeps the text field from also inserting a line break.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DatabaseAiPanel::send()
{
    if (!_inputs.config || _sending)
        return;
    const QString question = _question->toPlainText().trimmed();
    if (question.isEmpty())
        return;
    // The copy is taken before the question is appended, because the service receives the question
    // separately and would otherwise send it twice. After four messages the history holds 4 and
    // _messages 5.
    const QList<DatabaseAiMessage> history = _messages;
    _messages.append({QStringLiteral("user"), question});
    _question->clear();
    _sending = true;
    _error.reset();
    // The field is disabled while the answer comes, which hands the keyboard on (to the SQL
    // editor); it comes back with the answer unless the user has gone elsewhere meanwhile.
    const bool typing = _question->hasFocus();
    showState();
    // Read after showState(), when disabling the field has already moved the focus; typing had to
    // be read before it for the same reason.
    _keyboardWhileSending = typing ? QApplication::focusWidget() : nullptr;
    _refocusQuestion = typing;
    // Disabling the box does not untick it, so the permission is tested as well as the tick. The
    // contextBuilder must be set, since calling an empty std::function throws.
    const DatabaseAiContext context = _inputs.contextBuilder(_inputs.allowSampleRows && _sampleRows->isChecked());
    _tasks.start(ask(question, history, context), QStringLiteral("database"), QStringLiteral("databaseAiSend"));
}

// Parameters are taken by value so that the coroutine keeps its own copies while it is suspended.
QCoro::Task<> DatabaseAiPanel::ask(QString question, QList<DatabaseAiMessage> history, DatabaseAiContext context)
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        const QString answer = co_await guard(_service.send(*_inputs.config, context, history, question));
        _messages.append({QStringLiteral("assistant"), answer.trimmed()});
    } catch (const std::exception &error) {
        // A cancelled scope leaves at once, without touching the panel's state or widgets.
        if (guard.cancelled())
            co_return;
        // After a failure the question stays in _messages without an answer, so it is part of the
        // history of the next one.
        _error = failureText(error);
    }
    _sending = false;
    showState();
    // Comes after showState(), since a disabled field cannot take the focus. If the focus has
    // moved from where it landed during sending, it is left there.
    if (_refocusQuestion && QApplication::focusWidget() == _keyboardWhileSending)
        _question->setFocus(Qt::OtherFocusReason);
    _refocusQuestion = false;
}

void DatabaseAiPanel::showState()
{
    // takeAt() releases only the layout item, so the widget is deleted separately; for the stretch
    // widget() is null and deleting that does nothing. Removing the stretch too keeps it from
    // piling up with each rebuild.
    while (QLayoutItem *item = _conversation->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (_messages.isEmpty()) {
        auto *empty = new QLabel(l10n().databaseAiEmptyPrompt());
        empty->setObjectName(QStringLiteral("emptyConversation"));
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
        _conversation->addWidget(empty);
    } else {
        for (const DatabaseAiMessage &message : std::as_const(_messages))
            _conversation->addWidget(messageBubble(message, _inputs.onInsertSql, PanelColors::of(palette())));
    }
    _conversation->addStretch(1);
    _clear->setEnabled(!_messages.isEmpty() && !_sending);
    _progress->setVisible(_sending);
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(!_sending && _error.has_value());
    _question->setEnabled(!_sending);
    _send->setEnabled(!_sending);
    _sampleRows->setEnabled(_inputs.allowSampleRows && !_sending);
    // The scroll range is updated only once the new bubbles are laid out, so the jump to the end
    // waits for the event loop. The name must match the one set in the constructor, and the timer
    // is dropped if the scroll area goes first.
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("conversation")))
        QTimer::singleShot(0, scroll, [scroll] { scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum()); });
}
