/*
 * Builds the SFTP settings form and turns its input back into a settings value. Each control
 * writes straight into _working or _kilobytes as the user edits, so there is no separate step that
 * collects the fields. Numbers are held as typed, within their type's range, and edited() applies
 * the permitted range when the caller asks for the result. Closing the dialog stores nothing by
 * itself.
 */
#include "features/sftp/sftp_settings_dialog.h"

#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace {

constexpr qint64 kMaxKilobytes = 1048576;
constexpr int kMaxRetries = 10;

QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    // Plain text keeps markup characters in a caption from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Every edit that reads as an integer (a leading minus allowed) becomes the number.
template<typename Number>
QLineEdit *numberField(const QString &name, Number &number)
{
    // The field keeps a reference to number, so that variable must live as long as the field can
    // be edited.
    auto *field = new QLineEdit(QString::number(number));
    field->setObjectName(name);
    QObject::connect(field, &QLineEdit::textEdited, field, [&number](const QString &text) {
        bool ok = false;
        // Input such as "", "-" or "12a" fails to parse and leaves the last number in place.
        const qint64 value = text.trimmed().toLongLong(&ok, 10);
        // Clamping to the type first avoids a wrapped value: 3000000000 typed into an int field
        // becomes 2147483647.
        if (ok)
            number = Number(std::clamp<qint64>(value, std::numeric_limits<Number>::min(), std::numeric_limits<Number>::max()));
    });
    return field;
}

} // namespace

SftpSettingsDialog::SftpSettingsDialog(const SftpSettings &settings, QWidget *parent)
    : QDialog(parent), _working(settings), _kilobytes(std::llround(double(settings.bandwidthLimitBytesPerSecond) / 1024.0))
{
    setObjectName(QStringLiteral("sftpSettingsDialog"));
    QVBoxLayout *layout = makeDialogColumn(this, l10n().sftpSettings(), 520);
    // Pairs each label with the member it switches, so one loop serves them all and a new switch
    // needs only a new row.
    const std::pair<QString, bool SftpSettings::*> switches[] = {
        {l10n().preserveTimestamps(), &SftpSettings::preserveTimestamps},
        {l10n().preservePermissions(), &SftpSettings::preservePermissions},
        {l10n().transferTempFileFirst(), &SftpSettings::useTemporaryTransferFiles},
        {l10n().resumePartialTransfers(), &SftpSettings::resumePartialTransfers},
        {l10n().autoReconnectRetryTransfers(), &SftpSettings::autoReconnectTransfers},
    };
    for (const auto &[label, member] : switches) {
        auto *box = new QCheckBox(label);
        box->setChecked(_working.*member);
        // The member pointer is copied into the handler, since the array it comes from is gone
        // once the constructor returns.
        connect(box, &QCheckBox::toggled, this, [this, member = member](bool on) { _working.*member = on; });
        layout->addWidget(box);
    }
    layout->addWidget(caption(l10n().symlinkCopyBehavior()));
    auto *links = new QComboBox;
    links->setObjectName(QStringLiteral("symlinkMode"));
    // The mode travels as item data, so the order of the entries can change without altering what
    // is saved.
    links->addItem(l10n().skipSymlinks(), int(SftpSymlinkMode::Skip));
    links->addItem(l10n().followSymlinks(), int(SftpSymlinkMode::Follow));
    links->addItem(l10n().copyLinkTargetWhenSupported(), int(SftpSymlinkMode::CopyLink));
    // Selected before the handler is connected, so showing the stored mode does not count as an
    // edit.
    links->setCurrentIndex(links->findData(int(_working.symlinkCopyMode)));
    connect(links, &QComboBox::currentIndexChanged, this, [this, links] { _working.symlinkCopyMode = SftpSymlinkMode(links->currentData().toInt()); });
    layout->addWidget(links);
    layout->addWidget(caption(l10n().maxRetries()));
    layout->addWidget(numberField(QStringLiteral("maxRetries"), _working.maxRetryCount));
    layout->addWidget(caption(l10n().bandwidthLimitKbs()));
    layout->addWidget(numberField(QStringLiteral("bandwidthLimit"), _kilobytes));
    layout->addWidget(caption(l10n().transferSkipPatterns()));
    auto *patterns = new QLineEdit(_working.transferSkipPatterns);
    patterns->setObjectName(QStringLiteral("skipPatterns"));
    connect(patterns, &QLineEdit::textEdited, this, [this](const QString &text) { _working.transferSkipPatterns = text; });
    layout->addWidget(patterns);
    QLabel *hint = caption(l10n().commaSeparatedSupportsMasks());
    hint->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(hint);
    auto *save = new QPushButton(l10n().save());
    save->setObjectName(QStringLiteral("saveButton"));
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    layout->addLayout(makeDialogButtons(this, {save}));
}

SftpSettings SftpSettingsDialog::edited() const
{
    // Clamps a copy, leaving the typed numbers as they are: -5 retries come back as 0, and 2000000
    // KB/s as 1048576 * 1024 bytes.
    SftpSettings settings = _working;
    settings.maxRetryCount = std::clamp(settings.maxRetryCount, 0, kMaxRetries);
    settings.bandwidthLimitBytesPerSecond = std::clamp<qint64>(_kilobytes, 0, kMaxKilobytes) * 1024;
    return settings;
}
