/*
 * A plain text editor with a line number strip, a syntax highlighter on its document and a
 * completion dialog on Ctrl+Space. The strip is a child widget lying in the viewport's left
 * margin; placeGutter() sets margin and strip together, at construction, on resize and when the
 * line count changes. The strip hands its painting back to the editor, which knows where the text
 * blocks lie. Completion does not block: complete() remembers the name's position and opens the
 * dialog, and the text changes only when that dialog is accepted.
 */
#include "features/database_workspace/editor/database_sql_editor.h"

#include "features/database_workspace/editor/database_sql_completion.h"
#include "features/database_workspace/editor/database_sql_completion_dialog.h"
#include "features/database_workspace/editor/database_sql_highlighter.h"
#include "l10n/localization_scope.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextBlock>

namespace {

// Forwards to the editor because the block geometry needed for painting is protected in
// QPlainTextEdit and so out of this widget's reach.
class SqlEditorGutter : public QWidget {
public:
    explicit SqlEditorGutter(DatabaseSqlEditor *editor) : QWidget(editor), _editor(editor) {}
    QSize sizeHint() const override { return {_editor->gutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent *event) override { _editor->paintGutter(event); }

private:
    DatabaseSqlEditor *_editor;
};

} // namespace

DatabaseSqlEditor::DatabaseSqlEditor(QWidget *parent)
    : QPlainTextEdit(parent), _gutter(new SqlEditorGutter(this)), _highlighter(new DatabaseSqlHighlighter(document()))
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Four spaces wide, measured after the font is set because the width depends on it.
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 4);
    // More digits widen the gutter, which no resize event would follow.
    connect(this, &QPlainTextEdit::blockCountChanged, this, &DatabaseSqlEditor::placeGutter);
    // Emitted when the text area scrolls or needs repainting, which keeps the numbers level with
    // their lines.
    connect(this, &QPlainTextEdit::updateRequest, this, &DatabaseSqlEditor::updateGutter);
    placeGutter();
    followLocale(this, [this] { setPlaceholderText(l10n().writeQuery()); });
}

int DatabaseSqlEditor::gutterWidth() const
{
    // Counts decimal digits by dividing: 1000 lines pass through 100 and 10 to 1, giving 4.
    // kGutterWidth is the minimum, so short texts share one width.
    int digits = 1;
    for (int lines = qMax(1, blockCount()); lines >= 10; lines /= 10)
        ++digits;
    return qMax(kGutterWidth, 12 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits);
}

void DatabaseSqlEditor::keyPressEvent(QKeyEvent *event)
{
    // Qt's Control is the Command key on macOS.
    if (event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Space)) {
        complete();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DatabaseSqlEditor::complete()
{
    // The name ends where the selection began; a name never spans lines.
    const int caret = textCursor().anchor();
    const QTextBlock block = document()->findBlock(caret);
    // prefixStart() works within the line, so positions are converted both ways. For the line
    // "from us" starting at 20 with the caret at 27, it gets 7, returns 5, and the name starts at
    // 25 with "us" as the filter.
    const int start = block.position() + sql_completion::prefixStart(block.text(), caret - block.position());
    auto *dialog = new DatabaseSqlCompletionDialog(sql_completion::candidates(_suggestions),
                                                   block.text().mid(start - block.position(), caret - start), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The positions are captured by value, as this runs after complete() has returned.
    connect(dialog, &QDialog::accepted, this, [this, dialog, start, caret] {
        QTextCursor edit(document());
        // The document may have become shorter in the meantime. characterCount() includes the
        // final paragraph separator, so the last valid cursor position is one less.
        const int end = qMin(caret, document()->characterCount() - 1);
        edit.setPosition(qMin(start, end));
        edit.setPosition(end, QTextCursor::KeepAnchor);
        // Replaces the selected name; with no name typed, start equals the caret and the word is
        // simply inserted there.
        edit.insertText(dialog->chosen());
        setTextCursor(edit);
        setFocus();
    });
    dialog->open();
}

void DatabaseSqlEditor::updateGutter(const QRect &rect, int dy)
{
    // On a scroll the pixels already drawn are moved and only the uncovered part is repainted;
    // otherwise the strip beside the changed area is redrawn.
    if (dy != 0)
        _gutter->scroll(0, dy);
    else
        _gutter->update(0, rect.y(), _gutter->width(), rect.height());
}

bool DatabaseSqlEditor::event(QEvent *event)
{
    // Ctrl+Tab and Ctrl+Shift+Tab move the focus out of the editor, since a plain Tab is typed
    // into the text.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (key->modifiers() & Qt::ControlModifier)) {
            // The text edit's own answer keeps the focus while it is editable.
            QAbstractScrollArea::focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void DatabaseSqlEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    placeGutter();
}

void DatabaseSqlEditor::placeGutter()
{
    const int width = gutterWidth();
    // Changing the margins resizes the viewport, which can lead back here through resizeEvent();
    // the comparison ends that round.
    if (viewportMargins().left() != width)
        setViewportMargins(width, 0, 0, 0);
    const QRect area = contentsRect();
    _gutter->setGeometry(QRect(area.left(), area.top(), width, area.height()));
}

// Draws the numbers for the part of the strip that needs repainting, walking down from the first
// visible block.
void DatabaseSqlEditor::paintGutter(QPaintEvent *event)
{
    QPainter painter(_gutter);
    painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
    painter.fillRect(QRect(_gutter->width() - 1, event->rect().top(), 1, event->rect().height()),
                     palette().color(QPalette::Mid));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.setFont(font());
    QTextBlock block = firstVisibleBlock();
    // contentOffset() turns document coordinates into viewport ones, so a partly scrolled first
    // line gets its number at the right height.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        // Blocks above the repainted area are skipped but still add their height below. Block
        // numbers start at 0, the shown ones at 1.
        if (block.isVisible() && top + height >= event->rect().top())
            painter.drawText(0, top, _gutter->width() - 8, height, Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(block.blockNumber() + 1));
        block = block.next();
        top += height;
    }
}
