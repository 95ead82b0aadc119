/*
 * Turns the form into a change of one Redis key, new or taken from a row of the key list. The
 * constructor reads the row through cell() into the _original members and fills the widgets from
 * them. Later edits run edited() and rebuild(), which plans the current change to show its
 * commands and to enable the primary button. finish() plans once more for the chosen operation,
 * then stores the change in _result and accepts. Input is judged by the service's plan(), which
 * rejects it by throwing; no command is run here.
 */
#include "features/database_tools/dialogs/redis_key_dialog.h"

#include "features/database_services/redis/database_redis_key_service.h"
#include "features/database_tools/dialogs/dialog_parts.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/line_icons.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Sets the order of the type box. The enum value travels as item data, so the entries can be
// reordered without changing what a choice means.
constexpr DatabaseRedisKeyType kRedisKeyTypes[] = {
    DatabaseRedisKeyType::string, DatabaseRedisKeyType::list,   DatabaseRedisKeyType::hash,
    DatabaseRedisKeyType::set,    DatabaseRedisKeyType::sortedSet, DatabaseRedisKeyType::stream,
    DatabaseRedisKeyType::json,
};

// Shows the shape in which a value is typed: a JSON array for lists and sets, an object from
// member to score for sorted sets, plain text for strings. The "*" in the stream example is
// Redis's request for a generated entry id.
QString redisValueHint(DatabaseRedisKeyType type)
{
    switch (type) {
    case DatabaseRedisKeyType::string:
        return l10n().textValue();
    case DatabaseRedisKeyType::list:
    case DatabaseRedisKeyType::set:
        return QStringLiteral(R"(["first", "second"])");
    case DatabaseRedisKeyType::hash:
        return QStringLiteral(R"({"field": "value"})");
    case DatabaseRedisKeyType::sortedSet:
        return QStringLiteral(R"({"member": 1.5})");
    case DatabaseRedisKeyType::stream:
        return QStringLiteral(R"([{"id": "*", "fields": {"field": "value"}}])");
    case DatabaseRedisKeyType::json:
        return QStringLiteral(R"({"name": "value"})");
    }
    // Reached just for a value outside the enum. With no default case, compilers can warn when a
    // new type lacks a hint.
    return {};
}

} // namespace

RedisKeyDialog::RedisKeyDialog(DatabaseQueryResult result, std::optional<int> rowIndex, QWidget *parent)
    : QDialog(parent)
    , _source(std::move(result))
    , _rowIndex(rowIndex)
    , _key(new QLineEdit)
    , _type(new QComboBox)
    , _ttl(new QLineEdit)
    , _value(new QPlainTextEdit)
    , _preview(makePreviewBox(82))
    , _error(makeErrorLine())
{
    const bool adding = !rowIndex;
    // Stays empty when adding, which keeps "no key yet" apart from a key whose name is the empty
    // string.
    _originalKey = cell(QStringLiteral("key"));
    _originalValue = cell(QStringLiteral("value")).value_or(QString());
    bool whole = false;
    const int ttl = cell(QStringLiteral("ttl")).value_or(QString()).toInt(&whole);
    // -1 is what Redis reports for a key without expiry. A cell with "120" gives 120; a missing or
    // non-numeric cell gives -1, as does a new key.
    _originalTtl = whole ? ttl : -1;
    // A row without a type is read as a string. When adding, _originalType stays empty and the box
    // starts on string.
    if (!adding)
        _originalType = redis_key_type::fromRedisName(cell(QStringLiteral("type")).value_or(QStringLiteral("string")));
    // An absent cell never equals "true", so a result without this column counts as complete.
    _truncated = cell(QStringLiteral("truncated")) == QStringLiteral("true");

    QVBoxLayout *column = makeClosableDialogColumn(this, adding ? l10n().addRedisKey() : l10n().editRedisKey(), 760,
                                                   lineIcon(LineIcon::Key, palette().color(QPalette::WindowText)));
    setFixedHeight(690);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto *row = new QHBoxLayout;
    _key->setObjectName(QStringLiteral("key"));
    _key->setText(_originalKey.value_or(QString()));
    auto *keyField = new FormField(_key);
    keyField->setLabel(l10n().key());
    _type->setObjectName(QStringLiteral("type"));
    for (DatabaseRedisKeyType type : kRedisKeyTypes)
        _type->addItem(redis_key_type::label(type), int(type));
    _type->setCurrentIndex(_type->findData(int(_originalType.value_or(DatabaseRedisKeyType::string))));
    auto *typeField = new FormField(_type);
    typeField->setLabel(l10n().type());
    _ttl->setObjectName(QStringLiteral("ttl"));
    _ttl->setText(QString::number(_originalTtl));
    _ttl->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto *ttlField = new FormField(_ttl);
    ttlField->setLabel(l10n().ttlSeconds());
    auto *ttlHint = new QLabel(l10n().persistentTtlHint());
    ttlHint->setTextFormat(Qt::PlainText);
    ttlHint->setStyleSheet(QStringLiteral("color: palette(placeholder-text); font-size: 11px;"));
    auto *ttlColumn = new QVBoxLayout;
    ttlColumn->addWidget(ttlField);
    ttlColumn->addWidget(ttlHint);
    row->setAlignment(Qt::AlignTop);
    row->addWidget(keyField, 2, Qt::AlignTop);
    row->addWidget(typeField, 1, Qt::AlignTop);
    row->addLayout(ttlColumn, 1);
    column->addLayout(row);

    _value->setObjectName(QStringLiteral("value"));
    _value->setTabChangesFocus(true);
    _value->setPlainText(_originalValue);
    _value->setFont(mono);
    // Between nine and fourteen text lines, plus 12 pixels at the upper end: with a line spacing
    // of 16 that is 144 to 236 pixels.
    const int line = QFontMetrics(mono).lineSpacing();
    _value->setMinimumHeight(9 * line);
    _value->setMaximumHeight(14 * line + 12);
    auto *valueField = new FormField(_value);
    valueField->setLabel(l10n().value());
    column->addWidget(valueField);
    if (_truncated) {
        // Only the first elements were read: writing them back would drop the rest.
        _value->setReadOnly(true);
        column->addWidget(makeNotice(l10n().redisValueCutRefusal(), true));
    }
    column->addWidget(makeCaption(l10n().commandPreview()));
    column->addWidget(_preview);
    column->addWidget(makeNotice(l10n().redisKeyAtomicChangesNotice()));
    column->addWidget(_error);
    column->addStretch(1);

    QPushButton *remove = nullptr;
    if (!adding) {
        remove = makePrimaryButton(l10n().deleteKey(), true);
        remove->setObjectName(QStringLiteral("deleteKey"));
        // rebuild() switches only _primary on and off, so this button stays enabled while the
        // fields are invalid. The preview never shows the removal, which is first planned in
        // finish().
        connect(remove, &QPushButton::clicked, this, [this] { finish(DatabaseRedisKeyOperation::remove); });
    }
    _primary = makePrimaryButton(adding ? l10n().createKey() : l10n().applyChanges());
    connect(_primary, &QPushButton::clicked, this, [this] {
        finish(_rowIndex ? DatabaseRedisKeyOperation::update : DatabaseRedisKeyOperation::create);
    });
    column->addLayout(makeFooter(this, remove, {_primary}));

    // Connected after the fields are filled: setPlainText emits textChanged, and edited() would
    // then reach rebuild() before _primary was set.
    connect(_key, &QLineEdit::textEdited, this, &RedisKeyDialog::edited);
    connect(_ttl, &QLineEdit::textEdited, this, &RedisKeyDialog::edited);
    connect(_value, &QPlainTextEdit::textChanged, this, &RedisKeyDialog::edited);
    connect(_type, &QComboBox::activated, this, &RedisKeyDialog::edited);
    rebuild();
    if (adding)
        _key->setFocus();
}

// Looks a column up by name, so the order of the result's columns does not matter; of two with the
// same name the first is used. Empty means no row, no such column, or an empty cell.
std::optional<QString> RedisKeyDialog::cell(const QString &column) const
{
    if (!_rowIndex)
        return std::nullopt;
    for (int index = 0; index < _source.columns.size(); ++index) {
        if (_source.columns[index].name == column)
            return _source.rows.cell(*_rowIndex, index);
    }
    return std::nullopt;
}

// Pairs the values read from the row with the current text of the widgets, so the service gets
// both sides of the edit. It checks nothing itself.
DatabaseRedisKeyChange RedisKeyDialog::change(DatabaseRedisKeyOperation operation) const
{
    DatabaseRedisKeyChange change;
    change.operation = operation;
    change.originalKey = _originalKey;
    change.originalValue = _originalValue;
    change.originalType = _originalType;
    change.originalTtl = _originalTtl;
    change.originalValueTruncated = _truncated;
    // Not trimmed, because spaces are legal in a Redis key and would otherwise be lost.
    change.key = _key->text();
    change.type = DatabaseRedisKeyType(_type->currentData().toInt());
    change.value = _value->toPlainText();
    bool whole = false;
    const int ttl = _ttl->text().trimmed().toInt(&whole);
    // " 60 " gives 60. Text that is no int, such as "abc" or a number too large for one, becomes 0
    // and not -1, so a typo is not passed on as "no expiry".
    change.ttl = whole ? ttl : 0;
    return change;
}

QString RedisKeyDialog::previewText() const
{
    return _preview->toPlainText();
}

void RedisKeyDialog::finish(DatabaseRedisKeyOperation operation)
{
    const DatabaseRedisKeyChange built = change(operation);
    try {
        // Planned for its exception alone; the plan itself is dropped. On failure the dialog stays
        // open with the error shown and _result is left untouched.
        DatabaseRedisKeyService().plan(built);
    } catch (const std::exception &error) {
        _errorText = failureText(error);
        showErrorLine(_error, _errorText);
        return;
    }
    _result = built;
    accept();
}

void RedisKeyDialog::edited()
{
    // An error from an earlier finish() belongs to the old input, so it goes as soon as something
    // is edited.
    _errorText.reset();
    showErrorLine(_error, _errorText);
    rebuild();
}

void RedisKeyDialog::rebuild()
{
    const DatabaseRedisKeyType type = DatabaseRedisKeyType(_type->currentData().toInt());
    _value->setPlaceholderText(redisValueHint(type));
    QString text;
    bool planned = false;
    try {
        const DatabaseRedisKeyPlan plan = DatabaseRedisKeyService().plan(
            change(_rowIndex ? DatabaseRedisKeyOperation::update : DatabaseRedisKeyOperation::create));
        text = plan.commands.join(QLatin1Char('\n'));
        planned = true;
    } catch (const std::exception &) {
        // Incomplete input is normal while typing, so a failed plan becomes a hint in the preview
        // and not an error line. planned stays false and disables the primary button.
        text = l10n().completeValidKeyDataPreview();
    }
    // Setting a text resets the cursor, selection and scroll position of the preview, so an
    // unchanged one is left alone.
    if (_preview->toPlainText() != text)
        _preview->setPlainText(text);
    _primary->setEnabled(planned);
}
