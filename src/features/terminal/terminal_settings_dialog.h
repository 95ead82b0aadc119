#pragma once

#include <QDialog>
#include <QMap>
#include <QString>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class SettingsNotifier;

// The terminal's font, size, cursor, scrollback and host terminal layout, kept on
// this device. The values are read once when it opens; Save writes all seven, Reset
// drops them so every terminal value returns to its default.
class TerminalSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TerminalSettingsDialog(SettingsNotifier &settings, QWidget *parent = nullptr);

    // The seven values Save writes, or none with the font size refused.
    std::optional<QMap<QString, QString>> chosenValues() const;

private:
    QComboBox *choice(const QString &key, const QList<std::pair<QString, QString>> &choices, const QString &fallback);
    void save();

    SettingsNotifier &_settings;
    QMap<QString, QString> _stored;
    // The family stays as stored until the user picks one from the list.
    QString _fontFamily;
    QLineEdit *_fontSize;
    QMap<QString, QComboBox *> _choices;
    QLabel *_error;
};

// Shows the dialog modally over the widget without blocking.
void showTerminalSettingsDialog(QWidget *parent, SettingsNotifier &settings);
