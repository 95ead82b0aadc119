/*
 * Builds the whole question in its constructor: a title and description, a scrolling list with one
 * row for each command, and two buttons. The answer travels through QDialog's result, accept for
 * running and reject for cancelling, so the caller reads it from there; nothing here runs a
 * command.
 */
#include "features/assistant/diagnostic_approval_dialog.h"

#include "l10n/localization_scope.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

DiagnosticApprovalDialog::DiagnosticApprovalDialog(const SlashCommand &command, const QStringList &commands,
                                                   PanelColors colors, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("diagnosticApprovalDialog"));
    setModal(true);
    setMaximumWidth(560);
    setMinimumWidth(420);
    setWindowTitle(command.label);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(lineIcon(command.icon, colors.accent(), 20).pixmap(20, 20));
    titleRow->addWidget(icon);
    auto *title = new QLabel(command.label);
    // A QLabel guesses the format by default, and text that looks like HTML would be rendered as
    // such. Plain text shows it literally.
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    auto *description = new QLabel(l10n().aiDiagnosticWorkflowDescription());
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    column->addWidget(description);

    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("diagnosticCommands"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 6, 10, 6);
    rows->setSpacing(0);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (qsizetype i = 0; i < commands.size(); ++i) {
        // Lines go between rows only: three commands get two dividers.
        if (i > 0) {
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet(QStringLiteral("color: %1;").arg(colors.border().name()));
            rows->addWidget(divider);
        }
        auto *row = new QLabel(commands[i]);
        row->setObjectName(QStringLiteral("diagnosticCommand"));
        // Matters most here: a command holding "<" or a tag must appear exactly as written, or the
        // user would approve something other than what is shown.
        row->setTextFormat(Qt::PlainText);
        row->setWordWrap(true);
        row->setFont(mono);
        row->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->setContentsMargins(0, 6, 0, 6);
        rows->addWidget(row);
    }
    auto *scroll = new QScrollArea;
    scroll->setWidget(list);
    // Lets the list take the scroll area's width, so long commands wrap to it instead of keeping a
    // width of their own.
    scroll->setWidgetResizable(true);
    // A long list scrolls inside this height, and the buttons below stay in view.
    scroll->setMaximumHeight(240);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: 1px solid %2; border-radius: 8px; }")
                              .arg(colors.codeBackground().name(), colors.border().name()));
    column->addWidget(scroll);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(plainLabel(l10n().cancel()));
    cancel->setObjectName(QStringLiteral("cancelDiagnostics"));
    auto *run = new QPushButton(plainLabel(l10n().runDiagnostics()));
    run->setObjectName(QStringLiteral("runDiagnostics"));
    run->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; padding: 6px 14px; }")
                           .arg(colors.accent().name()));
    buttons->addWidget(cancel);
    buttons->addWidget(run);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(run, &QPushButton::clicked, this, &QDialog::accept);
    // Enter runs what the user came to run; Escape cancels.
    run->setDefault(true);
    // In a dialog, a push button with focus takes over as the default, so the focus goes to the
    // same button that was made default.
    run->setFocus();
}
