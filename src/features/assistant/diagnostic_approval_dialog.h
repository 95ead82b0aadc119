#pragma once

#include "features/assistant/panel_colors.h"
#include "features/assistant/slash_command.h"

#include <QDialog>

// Lists exactly the diagnostic commands that will be typed into the terminal; "Run
// diagnostics" answers yes, every other way of closing answers no. A click outside
// does not close it.
class DiagnosticApprovalDialog : public QDialog {
    Q_OBJECT
public:
    DiagnosticApprovalDialog(const SlashCommand &command, const QStringList &commands, PanelColors colors,
                             QWidget *parent = nullptr);
};
