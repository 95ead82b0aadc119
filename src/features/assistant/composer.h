#pragma once

#include "features/assistant/panel_colors.h"
#include "features/terminal/terminal_ai_state.h"

#include <QStringList>
#include <QWidget>

class QListWidget;
class QPlainTextEdit;
class QToolButton;

// The input at the foot of the panel: the request field, the slash-command menu that
// opens while the text begins with "/", the access mode menu, the model picker and the
// send button. It holds no conversation state; every choice goes back to the panel.
class Composer : public QWidget {
    Q_OBJECT
public:
    struct View {
        bool sending = false;
        QString providerLabel;
        QString selectedModel;
        QStringList models;
        bool loadingModels = false;
        AiAccessMode accessMode = AiAccessMode::askForApproval;
    };

    explicit Composer(PanelColors colors, QWidget *parent = nullptr);

    void setView(const View &view);
    QString text() const;
    void clearText();
    QPlainTextEdit *input() const { return _input; }
    QListWidget *slashMenu() const { return _slashMenu; }
    QToolButton *accessModeButton() const { return _accessMode; }
    QToolButton *modelButton() const { return _model; }
    QToolButton *sendButton() const { return _send; }

signals:
    void sendRequested();
    void slashCommandPicked(const QString &command);
    void accessModeChosen(AiAccessMode mode);
    void modelChosen(const QString &model);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateSlashMenu();
    void showAccessModeMenu();
    void showModelMenu();
    void elideModel();

    PanelColors _colors;
    View _view;
    QPlainTextEdit *_input;
    QListWidget *_slashMenu;
    QToolButton *_accessMode;
    QToolButton *_model;
    QToolButton *_send;
    // The rounded box around the field and the row (its width sets the model's room).
    QWidget *_box = nullptr;
    QString _text;
};
