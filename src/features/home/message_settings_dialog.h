#pragma once

class QWidget;
class SettingsNotifier;

// Where this device shows message toasts and which sound they make. Changes stay in
// the dialog until "Save Changes". Opens modally without blocking.
void showMessageSettingsDialog(QWidget *parent, SettingsNotifier &settings);
