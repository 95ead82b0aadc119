#pragma once

class QWidget;
class SettingsNotifier;

// Lists the app's languages; choosing one switches every text at once and closes
// the dialog. Opens modally without blocking.
void showLanguageDialog(QWidget *parent, SettingsNotifier &settings);
