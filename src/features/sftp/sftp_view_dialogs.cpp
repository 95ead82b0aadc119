/*
 * Builds two modal dialogs: one shows a given text with a copy button, the other previews a file's
 * bytes as an image, a hex dump or decoded text. Both get their shell from the same helper, put a
 * heading and icon buttons on top, and give the remaining height to the content. They are shown
 * with open(), which returns at once, so the caller goes on while the dialog is up. Each dialog
 * deletes itself when closed.
 */
#include "features/sftp/sftp_view_dialogs.h"

#include "l10n/localization_scope.h"
#include "features/sftp/sftp_preview.h"
#include "ui/line_icons.h"
#include "features/sftp/sftp_dialog_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// The button is created without a parent and gets one when its row joins the dialog's layout. The
// owner only lends the icon its text color, read once here.
QToolButton *iconButton(QWidget *owner, LineIcon icon, const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(lineIcon(icon, owner->palette().color(QPalette::WindowText), 16));
    return button;
}

QPlainTextEdit *readOnlyText(const QString &text)
{
    auto *view = new QPlainTextEdit(text);
    view->setObjectName(QStringLiteral("contentText"));
    view->setReadOnly(true);
    // Keyboard selection is switched on as well, so the text can be selected and copied without a
    // mouse.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFont(sftpMonospaceFont());
    // Long lines scroll sideways instead of wrapping, which keeps the columns of a hex dump
    // aligned.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    return view;
}

// An image that is dragged to pan and zoomed with the wheel.
class ImageView : public QGraphicsView {
public:
    explicit ImageView(const QPixmap &pixmap)
    {
        setObjectName(QStringLiteral("previewImage"));
        // The view is the scene's parent, because setScene alone does not take ownership.
        setScene(new QGraphicsScene(this));
        scene()->addPixmap(pixmap);
        setDragMode(QGraphicsView::ScrollHandDrag);
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        // The two factors undo each other (1.25 × 0.8 = 1), so one step in and one step out
        // restore the size. The base class is not called, as it would scroll the view instead.
        const double factor = event->angleDelta().y() > 0 ? 1.25 : 0.8;
        scale(factor, factor);
        event->accept();
    }
};

QVBoxLayout *frame(QDialog *dialog, const QString &name, int width, int height)
{
    dialog->setObjectName(name);
    // A closed dialog is destroyed, so a pointer returned by the show functions is good only while
    // it is open. Keep it in a QPointer if it may outlive that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->resize(width, height);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(18, 14, 18, 18);
    layout->setSpacing(10);
    return layout;
}

} // namespace

// The text view is made before the layout exists and gets its parent when it is added. Its width
// of 600 is repeated in the heading's argument, so change both together.
SftpContentDialog::SftpContentDialog(const QString &title, const QString &text, std::function<void()> copied, QWidget *parent)
    : QDialog(parent), _text(readOnlyText(text))
{
    QVBoxLayout *layout = frame(this, QStringLiteral("sftpContentDialog"), 600, 500);
    setWindowTitle(title);
    auto *top = new QHBoxLayout;
    top->addWidget(makeSftpHeading(title, 600 - 120), 1);
    QToolButton *copy = iconButton(this, LineIcon::Clipboard, QStringLiteral("copyButton"));
    QToolButton *close = iconButton(this, LineIcon::Close, QStringLiteral("closeButton"));
    // The tooltips are set only in this callback, so that they can follow a change of language.
    followLocale(this, [copy, close] {
        copy->setToolTip(l10n().copyContent());
        close->setToolTip(l10n().close());
    });
    top->addWidget(copy);
    top->addWidget(close);
    layout->addLayout(top);
    layout->addWidget(_text, 1);
    // The callback is moved into the connection and lives as long as the dialog. It runs after the
    // clipboard is set and may be empty.
    connect(copy, &QToolButton::clicked, this, [this, copied = std::move(copied)] {
        QApplication::clipboard()->setText(_text->toPlainText());
        if (copied)
            copied();
    });
    connect(close, &QToolButton::clicked, this, &QDialog::accept);
}

QString SftpContentDialog::text() const
{
    return _text->toPlainText();
}

SftpContentDialog *showSftpContentDialog(QWidget *parent, const QString &title, const QString &text, std::function<void()> copied)
{
    auto *dialog = new SftpContentDialog(title, text, std::move(copied), parent);
    dialog->open();
    return dialog;
}

QDialog *showSftpPreview(QWidget *parent, const QString &name, const QByteArray &bytes)
{
    const bool binary = sftp_preview::looksBinary(bytes);
    const bool image = sftp_preview::looksImage(name, bytes);
    auto *dialog = new QDialog(parent);
    QVBoxLayout *layout = frame(dialog, QStringLiteral("sftpPreviewDialog"), 720, 560);
    dialog->setWindowTitle(name);
    auto *top = new QHBoxLayout;
    top->addWidget(makeSftpHeading(name, 720 - 160), 1);
    // Image is tested before binary, since image data usually looks binary too: a file that is
    // both is labeled and shown as an image. The branch below uses the same order.
    auto *kind = new QLabel(image ? l10n().previewImage() : binary ? l10n().previewBinary() : l10n().previewText());
    kind->setObjectName(QStringLiteral("previewKind"));
    kind->setForegroundRole(QPalette::PlaceholderText);
    top->addWidget(kind);
    QToolButton *close = iconButton(dialog, LineIcon::Close, QStringLiteral("closeButton"));
    followLocale(dialog, [close] { close->setToolTip(l10n().close()); });
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::accept);
    top->addWidget(close);
    layout->addLayout(top);
    if (image) {
        QPixmap pixmap;
        // A cut-off image shows as far as it decodes.
        pixmap.loadFromData(bytes);
        layout->addWidget(new ImageView(pixmap), 1);
    } else {
        // Decoding happens only for bytes that look like neither an image nor binary data; binary
        // bytes go to the hex dump undecoded.
        layout->addWidget(readOnlyText(binary ? sftp_preview::hexDump(bytes) : sftp_preview::decode(bytes).text), 1);
    }
    dialog->open();
    return dialog;
}
