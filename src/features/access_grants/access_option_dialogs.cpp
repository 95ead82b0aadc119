/*
 * Builds the option, limit, address and confirmation dialogs for access grants, and the check-box
 * rows that the checklist is made of. The four editing and confirming dialogs are coroutines: they
 * fill a column, await the dialog's outcome, then return a value, or an empty optional or false
 * when it was not accepted. These dialogs carry WA_DeleteOnClose, so button handlers put edited
 * values in a shared_ptr that outlives the widgets, and the coroutine reads it after the wait. The
 * limit and address dialogs check their input in the Save handler and close only when it parses,
 * so a refusal leaves the typed text in place.
 */
#include "features/access_grants/access_option_dialogs.h"

#include "core/allowed_sources.h"

#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/plain_label.h"
#include "ui/status_text.h"
#include "ui/themed_check_box.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {

const QColor kOptionAppSide(QStringLiteral("#F59E0B"));
const QColor kOptionDanger(QStringLiteral("#EF4444"));

// The "?" after an option's label: its help on the pointer, in a dialog on a click.
QToolButton *makeHelpMark(const QString &title, const QString &help)
{
    auto *mark = new QToolButton;
    mark->setObjectName(QStringLiteral("helpMark"));
    mark->setText(QStringLiteral("?"));
    mark->setAutoRaise(true);
    // A radius of 10 on a 20 by 20 button makes the border a full circle, so the size and the
    // radius have to change together.
    mark->setFixedSize(20, 20);
    mark->setToolTip(plainToolTip(help));
    mark->setStyleSheet(QStringLiteral("QToolButton#helpMark { border: 1px solid palette(mid); border-radius: 10px;"
                                       " font-size: 11px; font-weight: 600; }"));
    // The handler keeps its own copies of title and help, because the references passed in may be
    // gone by the time of a click.
    QObject::connect(mark, &QToolButton::clicked, mark, [mark, title, help] { showAccessHelp(mark, title, help); });
    return mark;
}

// A multi-line field with its lines, and a red line under it for the last refusal that any
// edit clears.
struct LinesField {
    QPlainTextEdit *edit;
    StatusText *error;
};

LinesField addLinesField(QVBoxLayout *column, const QString &text, const QString &hint, int minLines, int maxLines)
{
    auto *edit = new QPlainTextEdit(text);
    edit->setObjectName(QStringLiteral("linesField"));
    edit->setPlaceholderText(hint);
    // Tab leaves the field for the next widget instead of typing a tab character into the text.
    edit->setTabChangesFocus(true);
    // Heights follow the font: with a line spacing of 16, minLines 4 and maxLines 6 give 4 * 16 +
    // 14 = 78 to 6 * 16 + 14 = 110 pixels. Longer text scrolls.
    const int line = edit->fontMetrics().lineSpacing();
    edit->setMinimumHeight(minLines * line + 14);
    edit->setMaximumHeight(maxLines * line + 14);
    column->addWidget(edit);
    auto *error = new StatusText(StatusText::Error);
    error->setObjectName(QStringLiteral("fieldError"));
    column->addWidget(error);
    // With error as the context object, the connection ends when that label is destroyed.
    QObject::connect(edit, &QPlainTextEdit::textChanged, error, [error] { error->setText(QString()); });
    return {edit, error};
}

} // namespace

// The button row goes in at the end of the column, so add the other content before calling this.
// The texts are taken by value because a coroutine that suspends must own its arguments. Callers
// should treat the dialog as gone once this returns.
QCoro::Task<bool> acceptedBy(QDialog *dialog, QVBoxLayout *column, QString label, QString name)
{
    auto *button = new QPushButton(plainLabel(label));
    button->setObjectName(name);
    QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::accept);
    column->addLayout(makeDialogButtons(dialog, {button}));
    const int outcome = co_await dialogOutcome(dialog);
    co_return outcome == QDialog::Accepted;
}

void showAccessHelp(QWidget *parent, const QString &title, const QString &message)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *column = makeDialogColumn(dialog, title, 420);
    auto *text = new QLabel(message);
    // Shown literally: a QLabel otherwise detects markup by itself and would render help that
    // looks like HTML.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    column->addWidget(text);
    auto *ok = new QPushButton(plainLabel(l10n().ok()));
    ok->setObjectName(QStringLiteral("ok"));
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    column->addLayout(row);
    // Done after the row has joined the column, so the button already has a dialog to be the
    // default of. Enter then presses it.
    ok->setDefault(true);
    // Returns at once, unlike exec(); the dialog lives on until it is closed and then deletes
    // itself.
    dialog->open();
}

// The frame comes back without a parent, so the caller has to put it in a layout or own it. An
// empty onChanged makes a read-only row: the box shows its value but is disabled. The pointer
// stored in box belongs to the frame and is valid only as long as that is.
QWidget *makeAccessOptionRow(const AccessOption &option, std::function<void(bool)> onChanged, QCheckBox **box)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("accessOption"));
    // The #accessOption selector keeps the border on the frame; a bare rule would also apply to
    // the widgets inside it.
    frame->setStyleSheet(QStringLiteral("#accessOption { border: 1px solid palette(mid); border-radius: 6px; }"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(2);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    auto *check = new ThemedCheckBox;
    check->setObjectName(option.key);
    check->setText(plainLabel(option.label));
    // Set before the toggled handler is connected, so showing the initial state does not call
    // onChanged.
    check->setChecked(option.value);
    check->setToolTip(plainToolTip(option.help));
    check->setEnabled(bool(onChanged));
    if (onChanged)
        QObject::connect(check, &QCheckBox::toggled, check, [onChanged](bool on) { onChanged(on); });
    row->addWidget(check);
    row->addWidget(makeHelpMark(option.label, option.help));
    row->addStretch();
    column->addLayout(row);
    if (option.appSide) {
        auto *note = new QLabel(l10n().appliedByMemberApp());
        note->setObjectName(QStringLiteral("appSideNote"));
        note->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(kOptionAppSide.name()));
        column->addWidget(note);
    }
    if (box)
        *box = check;
    return frame;
}

// Each row's callback writes into one shared map, which is copied out after Save. With a = true
// and b = false, ticking b and saving gives {a: true, b: true}. Cancel drops the map, and the
// caller's options are never changed.
QCoro::Task<std::optional<QHash<QString, bool>>> showAccessOptionsDialog(QWidget *parent, QString title,
                                                                        QList<AccessOption> options)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("accessOptionsDialog"));
    QVBoxLayout *column = makeDialogColumn(dialog, title, 460);
    const auto working = std::make_shared<QHash<QString, bool>>();
    for (const AccessOption &option : options) {
        // Filled with the initial state first, so an option nobody touches is still in the result.
        // Keys have to be unique: two options with the same key would share one entry.
        working->insert(option.key, option.value);
        const QString key = option.key;
        column->addWidget(makeAccessOptionRow(option, [working, key](bool on) { working->insert(key, on); }));
    }
    const bool saved = co_await acceptedBy(dialog, column, l10n().save(), QStringLiteral("save"));
    if (!saved)
        co_return std::nullopt;
    co_return *working;
}

// Texts are matched to keys by position, so they must come in the order of keys below. Blank texts
// add no entry, missing ones count as blank and extra ones are ignored. For example "10", "",
// "+5", " 512 " gives max_processes 10, cpu_minutes 5 and max_logins 512. One bad text refuses the
// whole set, while all blanks give an empty object, which is a valid result.
std::optional<QJsonObject> parseResourceLimits(const QStringList &fieldTexts)
{
    static const QStringList keys{QStringLiteral("max_processes"), QStringLiteral("memory_mb"),
                                  QStringLiteral("cpu_minutes"), QStringLiteral("max_logins")};
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    QJsonObject limits;
    for (int i = 0; i < int(keys.size()) && i < int(fieldTexts.size()); ++i) {
        const QString text = fieldTexts.at(i).trimmed();
        if (text.isEmpty())
            continue;
        bool ok = false;
        const qlonglong value = text.toLongLong(&ok);
        // The pattern and ok cover different cases: 9223372036854775808 is all digits but
        // overflows qlonglong, so only ok refuses it. Signs pass the pattern, which leaves -5 and
        // 0 to the range check.
        if (!whole.match(text).hasMatch() || !ok || value < 1)
            return std::nullopt;
        limits.insert(keys.at(i), value);
    }
    return limits;
}

QCoro::Task<std::optional<QJsonObject>> showResourceLimitsDialog(QWidget *parent, QJsonObject limits)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("resourceLimitsDialog"));
    QVBoxLayout *column = makeDialogColumn(dialog, l10n().resourceLimits(), 520);
    auto *help = new QLabel(l10n().resourceLimitsHelp());
    help->setWordWrap(true);
    help->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(help);
    auto *form = new QFormLayout;
    const AppLocalizations &t = l10n();
    // The order has to match keys in parseResourceLimits, because the Save handler passes on only
    // the texts, without their names.
    const std::pair<QString, QString> fields[] = {
        {QStringLiteral("max_processes"), t.maxProcesses()},
        {QStringLiteral("memory_mb"), t.memoryMb()},
        {QStringLiteral("cpu_minutes"), t.cpuMinutes()},
        {QStringLiteral("max_logins"), t.maxLogins()},
    };
    QList<QLineEdit *> edits;
    for (const auto &[key, label] : fields) {
        const QJsonValue value = limits.value(key);
        // A missing or null limit starts as a blank field. Other values are shown in their text
        // form, so a stored 1.5 appears as it is and is refused on Save until corrected.
        auto *edit = new QLineEdit(value.isUndefined() || value.isNull() ? QString() : value.toVariant().toString());
        edit->setObjectName(key);
        // Only a hint for on-screen keyboards; other characters can still be typed, so the check
        // on Save is what enforces the format.
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
        form->addRow(plainLabel(label), edit);
        edits.append(edit);
    }
    column->addLayout(form);
    auto *error = new StatusText(StatusText::Error);
    error->setObjectName(QStringLiteral("fieldError"));
    column->addWidget(error);
    auto *save = new QPushButton(plainLabel(l10n().save()));
    save->setObjectName(QStringLiteral("save"));
    const auto result = std::make_shared<std::optional<QJsonObject>>();
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, edits, error, result] {
        QStringList texts;
        for (QLineEdit *edit : edits)
            texts.append(edit->text());
        *result = parseResourceLimits(texts);
        // Tests whether the optional holds a value, not whether the object has entries: four blank
        // fields are accepted and save an empty object.
        if (!*result) {
            error->setText(l10n().usePositiveWholeNumbers());
            return;
        }
        dialog->accept();
    });
    column->addLayout(makeDialogButtons(dialog, {save}));
    edits.first()->setFocus();
    const int outcome = co_await dialogOutcome(dialog);
    if (outcome != QDialog::Accepted)
        co_return std::nullopt;
    co_return *result;
}

// Splits the text on line breaks and leaves the checking to allowed_sources::parse. The addresses
// are filled in even when an entry was refused, so look at error before using them.
AllowedIpsParse parseAllowedIps(const QString &text)
{
    const allowed_sources::Parsed parsed = allowed_sources::parse(text.split(QLatin1Char('\n')));
    AllowedIpsParse parse;
    parse.addresses = parsed.sources;
    if (parsed.invalid)
        parse.error = l10n().notAnAddressOrNetwork(*parsed.invalid);
    return parse;
}

// An empty optional means the dialog was not accepted, which callers must keep apart from a saved
// list that is empty.
QCoro::Task<std::optional<QStringList>> showAllowedIpsDialog(QWidget *parent, QStringList addresses)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("allowedIpsDialog"));
    QVBoxLayout *column = makeDialogColumn(dialog, l10n().allowedIps(), 520);
    auto *help = new QLabel(l10n().allowedIpsHelp());
    help->setWordWrap(true);
    help->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(help);
    const LinesField field = addLinesField(column, addresses.join(QLatin1Char('\n')),
                                           QStringLiteral("203.0.113.10\n198.51.100.0/24"), 4, 6);
    auto *save = new QPushButton(plainLabel(l10n().save()));
    save->setObjectName(QStringLiteral("save"));
    const auto result = std::make_shared<QStringList>();
    // The handler holds field by value, and its pointers stay good because the dialog, which owns
    // those widgets, is also the context of the connection.
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, field, result] {
        const AllowedIpsParse parse = parseAllowedIps(field.edit->toPlainText());
        if (parse.error) {
            field.error->setText(*parse.error);
            return;
        }
        *result = parse.addresses;
        dialog->accept();
    });
    column->addLayout(makeDialogButtons(dialog, {save}));
    field.edit->setFocus();
    const int outcome = co_await dialogOutcome(dialog);
    if (outcome != QDialog::Accepted)
        co_return std::nullopt;
    co_return *result;
}

QCoro::Task<bool> showPasswordlessSudoConfirmation(QWidget *parent, QString hostLabel, QString remoteUsername,
                                                   bool isWindows)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("passwordlessSudoConfirmation"));
    const AppLocalizations &t = l10n();
    QVBoxLayout *column = makeDialogColumn(
        dialog, isWindows ? t.confirmLocalAdministratorAccess() : t.confirmPasswordlessSudo(), 520);
    auto *text = new QLabel(isWindows ? t.addsToAdministrators(remoteUsername, hostLabel)
                                      : t.allowsSudoWithoutPassword(remoteUsername, hostLabel));
    // The sentence contains the user name and host label, so it is shown literally and markup in
    // either has no effect.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    column->addWidget(text);
    auto *warning = new QLabel(t.onlyTrustedMembersElevated());
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: %1;").arg(kOptionDanger.name()));
    column->addWidget(warning);
    auto *understood = new ThemedCheckBox;
    understood->setObjectName(QStringLiteral("understood"));
    understood->setText(plainLabel(t.understandElevatedPrivileges()));
    column->addWidget(understood);
    auto *confirm = new QPushButton(plainLabel(t.iUnderstand()));
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setEnabled(false);
    // The button follows the box both ways: unticking it disables the button again.
    QObject::connect(understood, &QCheckBox::toggled, confirm, &QPushButton::setEnabled);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    column->addLayout(makeDialogButtons(dialog, {confirm}));
    understood->setFocus();
    const int outcome = co_await dialogOutcome(dialog);
    co_return outcome == QDialog::Accepted;
}
