#pragma once

#include "core/task_scope.h"
#include "features/database_tools/assistant/database_ai_service.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

// The database assistant beside a workspace tab: a conversation kept in memory while the
// panel lives. An answer's SQL is only handed to the screen, which opens it for review.
class DatabaseAiPanel : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<AiProviderConfig> config;
        // Builds the context of a question; the flag asks for sample rows.
        std::function<DatabaseAiContext(bool includeSampleRows)> contextBuilder;
        std::function<void(const QString &sql)> onInsertSql;
        bool allowSampleRows = true;
        QString geminiUrl;
        QString openAiUrl;
    };

    explicit DatabaseAiPanel(Inputs inputs, QWidget *parent = nullptr);
    ~DatabaseAiPanel() override;

    const QList<DatabaseAiMessage> &messages() const { return _messages; }
    bool sending() const { return _sending; }
    std::optional<QString> errorText() const { return _error; }
    QPlainTextEdit *questionEdit() const { return _question; }
    QCheckBox *sampleRowsBox() const { return _sampleRows; }
    void send();
    void clearConversation();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> ask(QString question, QList<DatabaseAiMessage> history, DatabaseAiContext context);
    void showState();

    Inputs _inputs;
    DatabaseAiService _service;
    QList<DatabaseAiMessage> _messages;
    bool _sending = false;
    bool _refocusQuestion = false;
    QPointer<QWidget> _keyboardWhileSending;
    std::optional<QString> _error;
    QVBoxLayout *_conversation = nullptr;
    QPlainTextEdit *_question = nullptr;
    QCheckBox *_sampleRows = nullptr;
    QToolButton *_send = nullptr;
    QToolButton *_clear = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_errorLine = nullptr;
    TaskScope _tasks;
};
