/*
 * Builds the small widgets that the database dialogs share, so that they look alike and can be
 * found by the same object names. Each function returns a new widget or layout for the caller to
 * place; what is made without a parent gets one when its layout is installed.
 */
#include "features/database_tools/dialogs/dialog_parts.h"

#include "config/theme.h"
#include "l10n/localization_scope.h"
#include "ui/plain_label.h"
#include "ui/status_text.h"
#include "ui/text_button.h"

#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

QPlainTextEdit *makePreviewBox(int minimumHeight, QWidget *parent)
{
    auto *box = new QPlainTextEdit(parent);
    box->setObjectName(QStringLiteral("previewBox"));
    box->setReadOnly(true);
    // This must follow setReadOnly, which resets the interaction flags to mouse selection; the
    // keyboard flag lets text be selected without a mouse.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    box->setMinimumHeight(minimumHeight);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return box;
}

QLabel *makeErrorLine(QWidget *parent)
{
    auto *line = new QLabel(parent);
    line->setObjectName(QStringLiteral("errorLine"));
    // The default format guesses, so a message containing something like <b> could be rendered as
    // markup.
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, StatusText::errorColor());
    line->setPalette(palette);
    line->hide();
    return line;
}

// Without a value the text is cleared and the line hidden. An empty string is still a value, so it
// would show a blank line.
void showErrorLine(QLabel *line, const std::optional<QString> &error)
{
    line->setText(error.value_or(QString()));
    line->setVisible(error.has_value());
}

QLabel *makeNotice(const QString &text, bool warning, QWidget *parent)
{
    auto *notice = new QLabel(parent);
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setText(text);
    if (warning) {
        notice->setStyleSheet(QStringLiteral("color: %1;").arg(brand::kRed.name()));
    } else {
        // The text colour comes from the palette and the band is mostly transparent, so the notice
        // adapts to light and dark themes.
        notice->setStyleSheet(QStringLiteral("background: rgba(245, 158, 11, 0.14); color: palette(window-text);"
                                             "border: 1px solid rgba(245, 158, 11, 0.45); border-radius: 6px;"
                                             "padding: 8px 10px;"));
    }
    return notice;
}

QLabel *makeCaption(const QString &text, QWidget *parent)
{
    auto *caption = new QLabel(parent);
    caption->setTextFormat(Qt::PlainText);
    caption->setText(text);
    QFont font = caption->font();
    font.setWeight(QFont::DemiBold);
    caption->setFont(font);
    return caption;
}

QPushButton *makePrimaryButton(const QString &text, bool destructive)
{
    auto *button = new QPushButton(plainLabel(text));
    button->setObjectName(QStringLiteral("primaryButton"));
    if (destructive)
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(brand::kRed.name()));
    return button;
}

// Left may be null; the stretch then still pushes the other buttons to the right. Cancel rejects
// the dialog, and what the other buttons do is connected by the caller.
QHBoxLayout *makeFooter(QDialog *dialog, QPushButton *left, const QList<QPushButton *> &right)
{
    auto *row = new QHBoxLayout;
    if (left) {
        left->setAutoDefault(false);
        row->addWidget(left);
    }
    row->addStretch(1);
    QPushButton *cancel = makeOutlinedButton(plainLabel(l10n().cancel()));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Cancel is put in front of the given buttons, so {create} is laid out as Cancel, Create.
    for (QPushButton *button : QList<QPushButton *>{cancel} + right) {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    return row;
}
