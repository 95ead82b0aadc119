#pragma once

#include "features/terminal/command_sheet_keys.h"

#include <QDialog>
#include <functional>

class QLabel;

// The key pad of touch layouts for keys an on-screen keyboard lacks: Ctrl, Alt, Shift
// and Fn toggles over letters, digits and arrows. A key sends its bytes through the
// send action and closes the sheet, so a modifier applies to exactly one key. Closing
// without a key sends nothing. (The desktop layout never opens it.)
class CommandsSheet : public QDialog {
    Q_OBJECT
public:
    CommandsSheet(std::function<void(const QByteArray &)> send, QWidget *parent = nullptr);

    command_sheet::Modifiers modifiers() const { return _modifiers; }
    QLabel *armedLine() const { return _armed; }

private:
    void fire(const command_sheet::SheetKey &key);

    std::function<void(const QByteArray &)> _send;
    command_sheet::Modifiers _modifiers;
    QLabel *_armed;
};
