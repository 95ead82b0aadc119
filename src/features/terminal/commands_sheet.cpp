/*
 * Builds the whole pad in the constructor: the toggles, the line naming what is armed, then a
 * titled block of buttons for each key list. Toggles write into _modifiers, which fire() reads
 * when a key is clicked, so the order of toggling does not matter.
 */
#include "features/terminal/commands_sheet.h"

#include "ui/flow_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cs = command_sheet;

CommandsSheet::CommandsSheet(std::function<void(const QByteArray &)> send, QWidget *parent)
    : QDialog(parent), _send(std::move(send)), _armed(new QLabel)
{
    setObjectName(QStringLiteral("commandsSheet"));
    auto *column = new QVBoxLayout(this);
    auto *toggles = new QHBoxLayout;
    const std::pair<const char *, bool cs::Modifiers::*> kToggles[] = {
        {"Ctrl", &cs::Modifiers::ctrl}, {"Alt", &cs::Modifiers::alt},
        {"Shift", &cs::Modifiers::shift}, {"Fn", &cs::Modifiers::fn}};
    for (const auto &[label, flag] : kToggles) {
        auto *toggle = new QPushButton(QString::fromLatin1(label));
        toggle->setObjectName(QStringLiteral("modifier-") + QString::fromLatin1(label));
        toggle->setCheckable(true);
        toggle->setStyleSheet(QStringLiteral("QPushButton:checked { color: #6366F1; }"));
        // The flag points to a member of Modifiers and is copied into the slot, because kToggles
        // is gone once the constructor returns.
        connect(toggle, &QPushButton::toggled, this, [this, flag = flag](bool on) {
            _modifiers.*flag = on;
            _armed->setText(cs::armedLine(_modifiers));
            _armed->setVisible(_modifiers.any());
        });
        toggles->addWidget(toggle);
    }
    column->addLayout(toggles);
    _armed->setObjectName(QStringLiteral("armedModifiers"));
    _armed->setStyleSheet(QStringLiteral("QLabel { color: #6366F1; }"));
    // No toggle has changed yet, so no slot has run to hide the empty line.
    _armed->hide();
    column->addWidget(_armed);
    for (const auto &[title, keys] : {std::pair{"LETTERS", &cs::letters()}, std::pair{"DIGITS", &cs::digits()},
                                      std::pair{"ARROWS", &cs::arrows()}}) {
        column->addWidget(new QLabel(QString::fromLatin1(title)));
        auto *row = new QWidget;
        auto *flow = new FlowLayout(8, row);
        for (const cs::SheetKey &key : *keys) {
            auto *button = new QPushButton(key.label);
            button->setObjectName(QStringLiteral("sheetKey-") + key.label);
            button->setMinimumWidth(46);
            button->setFont(QFont(QStringLiteral("monospace")));
            // The slot holds its own copy of the key and does not depend on the list it came from.
            connect(button, &QPushButton::clicked, this, [this, key] { fire(key); });
            flow->addWidget(button);
        }
        column->addWidget(row);
    }
}

void CommandsSheet::fire(const cs::SheetKey &key)
{
    // The bytes are composed first and sent last, so the send action runs when the sheet has
    // already been told to close.
    const QByteArray bytes = cs::compose(key, _modifiers);
    close();
    _send(bytes);
}
