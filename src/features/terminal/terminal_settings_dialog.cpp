/*
 * Builds the terminal preferences form and writes the result back to the settings. The constructor
 * copies the stored values, then makes a control for each setting; most are drop-downs made by
 * choice, which also registers them under their setting key. Save gathers everything through
 * chosenValues and closes the dialog only when the font size is valid, while Reset clears the
 * stored values and closes without reading the controls.
 */
#include "features/terminal/terminal_settings_dialog.h"

#include "settings/settings_notifier.h"
#include "ui/text_button.h"
#include "ui/dialog_title.h"
#include "l10n/localization_scope.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QStringList kFamilies{QStringLiteral("Menlo"),          QStringLiteral("Consolas"),
                            QStringLiteral("DejaVu Sans Mono"), QStringLiteral("JetBrains Mono"),
                            QStringLiteral("Fira Code"),      QStringLiteral("Source Code Pro"),
                            QStringLiteral("Ubuntu Mono"),    QStringLiteral("monospace")};

QLabel *fieldLabel(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

} // namespace

TerminalSettingsDialog::TerminalSettingsDialog(SettingsNotifier &settings, QWidget *parent)
    : QDialog(parent), _settings(settings), _stored(settings.state()), _fontSize(new QLineEdit), _error(new QLabel)
{
    setObjectName(QStringLiteral("terminalSettingsDialog"));
    setModal(true);
    setFixedWidth(460);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    QLabel *title = makeDialogTitle();
    const AppLocalizations &t = l10n();
    setWindowTitle(t.terminalPreferences());
    title->setText(t.terminalPreferences());
    layout->addWidget(title);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    auto *note = new QLabel(l10n().savedOnThisDeviceOnly());
    note->setForegroundRole(QPalette::PlaceholderText);
    fields->addWidget(note);
    const auto addField = [fields](const QString &label, QWidget *control) {
        fields->addWidget(fieldLabel(label));
        fields->addWidget(control);
        fields->addSpacing(12);
    };

    _fontFamily = _stored.value(QStringLiteral("fontFamily"), QStringLiteral("DejaVu Sans Mono"));
    auto *family = new QComboBox;
    family->setObjectName(QStringLiteral("fontFamily"));
    family->addItems(kFamilies);
    // A stored family outside the list is kept: with "Hack" stored the box shows monospace, yet
    // Save still writes "Hack" unless the user picks an entry.
    family->setCurrentText(kFamilies.contains(_fontFamily) ? _fontFamily : QStringLiteral("monospace"));
    // activated comes from user choices only, and also when the entry already shown is picked
    // again, so an unlisted family can be replaced by monospace.
    connect(family, &QComboBox::activated, this, [this, family] { _fontFamily = family->currentText(); });
    addField(t.fontFamily(), family);

    _fontSize->setObjectName(QStringLiteral("fontSize"));
    _fontSize->setText(_stored.value(QStringLiteral("fontSize"), QStringLiteral("14")));
    // This is a hint to on-screen keyboards and does not restrict other input, so chosenValues
    // still has to check the text.
    _fontSize->setInputMethodHints(Qt::ImhDigitsOnly);
    addField(t.fontSize(), _fontSize);

    // The first string of each pair is what gets stored and the second is what the user sees. The
    // key given to choice must be the setting's own name, as it serves both to look up the stored
    // value and to save the new one.
    addField(t.cursorStyle(),
             choice(QStringLiteral("cursorStyle"),
                    {{QStringLiteral("block"), t.cursorBlock()},
                     {QStringLiteral("underline"), t.cursorUnderline()},
                     {QStringLiteral("bar"), t.cursorBar()}},
                    QStringLiteral("block")));
    addField(t.cursorBlink(),
             choice(QStringLiteral("cursorBlink"),
                    {{QStringLiteral("true"), t.switchOn()}, {QStringLiteral("false"), t.switchOff()}},
                    QStringLiteral("true")));
    addField(t.defaultLayout(),
             choice(QStringLiteral("terminalDefaultLayout"),
                    {{QStringLiteral("tabs"), t.tabs()}, {QStringLiteral("grid"), t.grid()}},
                    QStringLiteral("tabs")));
    addField(t.maxGridColumns(),
             choice(QStringLiteral("terminalMaxColumns"),
                    {{QStringLiteral("auto"), t.auto_()},
                     {QStringLiteral("1"), QStringLiteral("1")},
                     {QStringLiteral("2"), QStringLiteral("2")},
                     {QStringLiteral("3"), QStringLiteral("3")},
                     {QStringLiteral("4"), QStringLiteral("4")}},
                    QStringLiteral("auto")));
    addField(t.scrollbackLines(),
             choice(QStringLiteral("scrollback"),
                    {{QStringLiteral("1000"), QStringLiteral("1,000")},
                     {QStringLiteral("5000"), QStringLiteral("5,000")},
                     {QStringLiteral("10000"), QStringLiteral("10,000")},
                     {QStringLiteral("25000"), QStringLiteral("25,000")},
                     {QStringLiteral("50000"), QStringLiteral("50,000")}},
                    QStringLiteral("5000")));
    _error->setObjectName(QStringLiteral("terminalSettingsError"));
    _error->setStyleSheet(QStringLiteral("color: #EF4444;"));
    _error->hide();
    fields->addWidget(_error);
    fields->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    QPushButton *reset = makeOutlinedButton(t.reset());
    reset->setObjectName(QStringLiteral("terminalSettingsReset"));
    QPushButton *cancel = makeOutlinedButton(l10n().cancel());
    auto *saveButton = new QPushButton(l10n().save());
    saveButton->setObjectName(QStringLiteral("terminalSettingsSave"));
    saveButton->setDefault(true);
    // Push buttons in a dialog are auto-default, so Enter would press Reset or Cancel when either
    // has the focus; with this off, Enter goes to Save.
    for (QPushButton *button : {reset, cancel})
        button->setAutoDefault(false);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, &TerminalSettingsDialog::save);
    // Closes without calling save, which would write the controls' values back over the cleared
    // settings.
    connect(reset, &QPushButton::clicked, this, [this] {
        _settings.resetTerminalLocal();
        accept();
    });
}

// Makes a drop-down for one setting and adds it to _choices, which is how chosenValues finds it; a
// box made any other way would not be saved.
QComboBox *TerminalSettingsDialog::choice(const QString &key, const QList<std::pair<QString, QString>> &choices,
                                          const QString &fallback)
{
    auto *box = new QComboBox;
    box->setObjectName(key);
    for (const auto &[value, label] : choices)
        box->addItem(label, value);
    // A value missing from the list, or not stored at all, selects the fallback. With "7000"
    // stored for scrollback the box shows 5,000 and Save then writes 5000.
    const int stored = box->findData(_stored.value(key));
    box->setCurrentIndex(stored >= 0 ? stored : box->findData(fallback));
    _choices.insert(key, box);
    return box;
}

std::optional<QMap<QString, QString>> TerminalSettingsDialog::chosenValues() const
{
    bool ok = false;
    // Blanks around the number are accepted and fractions are not: " 14 " gives 14, while "14.5"
    // fails to parse and "7" and "33" fall outside the range.
    const int size = _fontSize->text().trimmed().toInt(&ok, 10);
    if (!ok || size < 8 || size > 32)
        return std::nullopt;
    QMap<QString, QString> values{{QStringLiteral("fontFamily"), _fontFamily},
                                  {QStringLiteral("fontSize"), QString::number(size)}};
    // currentData is the form to store, such as 5000, where the visible text would be "5,000".
    for (auto it = _choices.begin(); it != _choices.end(); ++it)
        values.insert(it.key(), it.value()->currentData().toString());
    return values;
}

void TerminalSettingsDialog::save()
{
    const std::optional<QMap<QString, QString>> values = chosenValues();
    // The dialog stays open with nothing written, so the user can correct the size and save again.
    if (!values) {
        _error->setText(l10n().fontSizeRange(QStringLiteral("8"), QStringLiteral("32")));
        _error->show();
        return;
    }
    _settings.updateTerminalLocal(*values);
    accept();
}

void showTerminalSettingsDialog(QWidget *parent, SettingsNotifier &settings)
{
    // open returns at once, so the dialog has to outlive this function; WA_DeleteOnClose frees it
    // once it closes, saved or not. The dialog keeps a reference to settings, which must therefore
    // live longer than it does.
    auto *dialog = new TerminalSettingsDialog(settings, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}
