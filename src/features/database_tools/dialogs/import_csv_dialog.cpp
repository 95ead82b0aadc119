/*
 * Lets the user pair CSV headers with table columns, shows the first rows and turns the document
 * into SQL text. The constructor guesses a mapping by name and builds one box per header from it.
 * Changes go through the setters, which keep state and widgets in step and clear the last error
 * through edited. At the end, stage gathers the choices into an import request, and the dialog
 * accepts only if building the SQL succeeds, after which sql() holds the text.
 */
#include "features/database_tools/dialogs/import_csv_dialog.h"

#include "features/database_tools/dialogs/dialog_parts.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/themed_check_box.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kRowsPerStatementChoices[] = {50, 100, 250, 500};

} // namespace

ImportCsvDialog::ImportCsvDialog(QString fileName, DatabaseDialectService dialect, DatabaseTableRef table,
                                 DatabaseCsvDocument document, QStringList columns, QWidget *parent)
    : QDialog(parent)
    , _fileName(std::move(fileName))
    , _dialect(dialect)
    , _table(std::move(table))
    , _document(std::move(document))
    , _columns(std::move(columns))
    , _rowsBox(new QComboBox)
    , _emptyAsNull(new ThemedCheckBox)
    , _error(makeErrorLine())
{
    // Appends one entry per header, matched or not, so _mapping[i] belongs to headers[i]. This
    // must run before the boxes are built, as they read their starting index from it. Case is
    // ignored and the first matching column wins: header "EMAIL" finds column "email", and the
    // column's own spelling is what gets stored.
    for (const QString &header : std::as_const(_document.headers)) {
        std::optional<QString> match;
        for (const QString &column : std::as_const(_columns)) {
            if (column.toLower() == header.toLower()) {
                match = column;
                break;
            }
        }
        _mapping.append(match);
    }

    QVBoxLayout *column = makeClosableDialogColumn(this, l10n().importCsvInto(_table.name), 940,
                                                   lineIcon(LineIcon::Download, palette().color(QPalette::WindowText)));
    setFixedHeight(720);
    auto *subtitle = new QLabel(_fileName + QStringLiteral(" • ") + l10n().rowsCount(_document.rows.size()));
    subtitle->setObjectName(QStringLiteral("subtitle"));
    // Plain text keeps a file name that contains markup from being rendered as rich text, which
    // QLabel would otherwise detect by itself.
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    column->addWidget(subtitle);

    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    column->addWidget(makeCaption(l10n().columnMapping()));
    auto *mappingRows = new QWidget;
    auto *grid = new QGridLayout(mappingRows);
    for (int index = 0; index < _document.headers.size(); ++index) {
        auto *header = new QLabel;
        header->setTextFormat(Qt::PlainText);
        header->setFont(mono);
        header->setText(QFontMetrics(mono).elidedText(_document.headers[index], Qt::ElideRight, 320));
        auto *arrow = new QLabel;
        arrow->setPixmap(lineIcon(LineIcon::ArrowRight, palette().color(QPalette::PlaceholderText), 16).pixmap(16, 16));
        auto *box = new QComboBox;
        box->setObjectName(QStringLiteral("mapping"));
        box->addItem(l10n().skipColumn());
        box->addItems(_columns);
        // Entry 0 means skip, so box positions sit one above column positions. With columns id,
        // name, email, a header mapped to "name" has column index 1 and selects entry 2; picking
        // entry 2 later reads column 1 back. A header with no match starts on 0.
        box->setCurrentIndex(_mapping[index] ? int(_columns.indexOf(*_mapping[index])) + 1 : 0);
        connect(box, &QComboBox::activated, this, [this, index](int choice) {
            setMapping(index, choice > 0 ? std::optional(_columns.value(choice - 1)) : std::nullopt);
        });
        // Appended in header order, so _mappingBoxes shares its index with _mapping, which
        // setMapping depends on.
        _mappingBoxes.append(box);
        grid->addWidget(header, index, 0);
        grid->addWidget(arrow, index, 1);
        grid->addWidget(box, index, 2);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    // The empty row after the last header takes the spare height, which keeps a short list of
    // mappings together at the top of the scroll area.
    grid->setRowStretch(int(_document.headers.size()), 1);
    auto *mappingScroll = new QScrollArea;
    mappingScroll->setFocusPolicy(Qt::NoFocus);
    mappingScroll->setWidgetResizable(true);
    mappingScroll->setFixedHeight(150);
    mappingScroll->setWidget(mappingRows);
    column->addWidget(mappingScroll);

    auto *options = new QHBoxLayout;
    _rowsBox->setObjectName(QStringLiteral("rowsPerStatement"));
    for (int rows : kRowsPerStatementChoices)
        _rowsBox->addItem(QString::number(rows), rows);
    // The default of 100 rows is the second choice, so the box opens on index 1.
    _rowsBox->setCurrentIndex(_rowsBox->findData(_rowsPerStatement));
    auto *rowsField = new FormField(_rowsBox);
    rowsField->setLabel(l10n().rowsPerStatement());
    options->addWidget(rowsField);
    auto *nullColumn = new QVBoxLayout;
    _emptyAsNull->setObjectName(QStringLiteral("emptyAsNull"));
    _emptyAsNull->setText(plainLabel(l10n().importEmptyCellsAsNull()));
    auto *nullNote = new QLabel(l10n().emptyCellsAsNullSubtitle());
    nullNote->setTextFormat(Qt::PlainText);
    nullNote->setStyleSheet(QStringLiteral("color: palette(placeholder-text); font-size: 11px;"));
    nullColumn->addWidget(_emptyAsNull);
    nullColumn->addWidget(nullNote);
    options->addLayout(nullColumn, 1);
    column->addLayout(options);

    column->addWidget(makeCaption(l10n().preview()));
    // A file with 3 rows gets a 3-row preview and one with 500 gets 8. The limit affects the
    // preview alone; stage passes the whole document.
    const int shown = std::min<int>(kPreviewRows, int(_document.rows.size()));
    auto *preview = new QTableWidget(shown, int(_document.headers.size()));
    preview->setObjectName(QStringLiteral("csvPreview"));
    preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview->setTabKeyNavigation(false);
    preview->setHorizontalHeaderLabels(_document.headers);
    preview->verticalHeader()->hide();
    preview->horizontalHeader()->setStretchLastSection(true);
    preview->setFont(mono);
    preview->setWordWrap(false);
    preview->setTextElideMode(Qt::ElideRight);
    for (int row = 0; row < shown; ++row) {
        const QStringList &cells = _document.rows[row];
        for (int cell = 0; cell < cells.size(); ++cell) {
            // Works on a copy, so the line break is replaced by a visible arrow in the preview
            // while the document keeps the real one for the import.
            QString text = cells[cell];
            text.replace(QLatin1Char('\n'), QChar(0x21B5));
            preview->setItem(row, cell, new QTableWidgetItem(text));
        }
    }
    column->addWidget(preview, 1);
    column->addWidget(_error);

    auto *note = new QLabel(l10n().generatedStatementsReviewTab());
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    QPushButton *stageButton = makePrimaryButton(l10n().stageImport());
    connect(stageButton, &QPushButton::clicked, this, &ImportCsvDialog::stage);
    QHBoxLayout *footer = makeFooter(this, nullptr, {stageButton});
    footer->insertWidget(0, note, 1);
    column->addLayout(footer);

    connect(_rowsBox, &QComboBox::activated, this,
            [this](int index) { setRowsPerStatement(index < 0 ? 100 : _rowsBox->itemData(index).toInt()); });
    // Connected to toggled rather than to a user-only signal, because setEmptyAsNull counts on
    // this call when it changes the box from code.
    connect(_emptyAsNull, &QCheckBox::toggled, this, &ImportCsvDialog::setEmptyAsNull);
}

// The header index must lie within the document's headers, and a given column must be spelled
// exactly as in _columns. Otherwise indexOf returns -1, which becomes entry 0, and the box would
// show skip while the mapping still holds the name. An empty column skips the header.
void ImportCsvDialog::setMapping(int header, const std::optional<QString> &column)
{
    _mapping[header] = column;
    _mappingBoxes[header]->setCurrentIndex(column ? int(_columns.indexOf(*column)) + 1 : 0);
    edited();
}

// The number is stored as given, even if it is not among the offered choices: for 75, findData
// returns -1 and the box goes blank, yet stage still uses 75.
void ImportCsvDialog::setRowsPerStatement(int rows)
{
    _rowsPerStatement = rows;
    _rowsBox->setCurrentIndex(_rowsBox->findData(rows));
    edited();
}

// The check box itself holds the state. When it has to change, setChecked emits toggled, which
// calls this method again with the box already matching, and that second call reaches edited.
// Either way edited runs once per change, and the recursion ends after one step.
void ImportCsvDialog::setEmptyAsNull(bool on)
{
    if (_emptyAsNull->isChecked() != on)
        _emptyAsNull->setChecked(on);
    else
        edited();
}

void ImportCsvDialog::edited()
{
    _errorText.reset();
    showErrorLine(_error, _errorText);
}

void ImportCsvDialog::stage()
{
    DatabaseCsvService::ImportRequest request;
    request.batchSize = _rowsPerStatement;
    request.emptyAsNull = _emptyAsNull->isChecked();
    request.table = _table;
    // Skipped headers get no entry, and the key stays the header's position in the file. With
    // three headers and the second skipped, the request holds keys 0 and 2.
    for (int index = 0; index < _mapping.size(); ++index) {
        if (_mapping[index])
            request.columnMapping.insert(index, *_mapping[index]);
    }
    try {
        // _sql is assigned only when the build returns. An exception leaves it as it was, shows
        // its text in the error line and keeps the dialog open, so the user can adjust the mapping
        // and try again.
        _sql = DatabaseCsvService().buildImportSql(_dialect, _document, request);
    } catch (const std::exception &error) {
        _errorText = failureText(error);
        showErrorLine(_error, _errorText);
        return;
    }
    accept();
}
