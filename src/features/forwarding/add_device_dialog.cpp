/*
 * Runs a modal dialog of two pages in one stack: the first requests a key, the second is built
 * from the reply when it arrives. The request runs as a coroutine in the dialog's task scope, and
 * a failure is shown on the first page, where the button can be pressed again. _reply both marks
 * that a key was received and picks the dialog's width, so it is set before the window is fitted.
 * Copy buttons are registered by field name, and one pass over them redraws which of them shows
 * the check mark.
 */
#include "features/forwarding/add_device_dialog.h"

#include "cloud/runtime_config_notifier.h"
#include "cloud/url_launcher.h"
#include "core/async.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "features/forwarding/forwarding_lists.h"
#include "inventory/account_lists.h"
#include "features/forwarding/machines_notifier.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/dialog_title.h"
#include "ui/line_icons.h"
#include "ui/or_divider.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kCopiedMs = 2000;
// Window width in pixels below which the dialog covers the whole window and stacks its buttons:
// 499 is narrow, 500 is not.
constexpr int kNarrow = 500;

// The style hint makes Qt fall back to a fixed-pitch font where no family has this name.
QFont monospace(int pixelSize)
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    return font;
}

QLabel *sectionTitle(const QString &text)
{
    auto *label = new QLabel(text);
    QFont bold = label->font();
    bold.setWeight(QFont::DemiBold);
    label->setFont(bold);
    return label;
}

// The colour comes from a palette role and not a style sheet, so it follows a palette change. Word
// wrap makes the height depend on the width, which fitWindow() takes into account.
QLabel *dim(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QPushButton *filledButton(const QString &name, const QString &color)
{
    auto *button = new QPushButton;
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    // A push button in a dialog is otherwise an auto-default one, which Enter could press without
    // it having the focus.
    button->setAutoDefault(false);
    button->setMinimumHeight(36);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; "
                                         "padding: 0 16px; } QPushButton:disabled { background: #9CA3AF; }")
                              .arg(color));
    return button;
}

} // namespace

AddDeviceDialog::AddDeviceDialog(const ForwardingDependencies &d, QWidget *parent)
    : QDialog(parent),
      _d(d),
      _pages(new QStackedWidget),
      _error(new QLabel),
      _errorBox(new QScrollArea),
      _copyLog(makeTextButton()),
      _generate(filledButton(QStringLiteral("generateButton"), QStringLiteral("#22C55E")))
{
    setObjectName(QStringLiteral("addDeviceDialog"));
    setModal(true);
    const AppLocalizations &t = l10n();
    setWindowTitle(t.addDevice());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(_pages);
    // The dialog's own colour shows through, as in the app's other dialogs.
    scroll->viewport()->setAutoFillBackground(false);
    _pages->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *main = new QWidget;
    auto *layout = new QVBoxLayout(main);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    QLabel *title = makeDialogTitle();
    title->setText(t.addDevice());
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    QLabel *icon = new QLabel;
    icon->setPixmap(lineIcon(LineIcon::Monitor, QColor(QStringLiteral("#6366F1")), 40).pixmap(40, 40));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *description = dim(t.generateAuthKeyDescription());
    description->setAlignment(Qt::AlignHCenter);
    layout->addWidget(description);
    _error->setObjectName(QStringLiteral("errorText"));
    // Failure text is shown literally, so angle brackets in a message are not read as markup.
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _error->setFont(monospace(12));
    _error->setStyleSheet(QStringLiteral("color: #EF4444;"));
    _errorBox->setObjectName(QStringLiteral("errorBox"));
    _errorBox->setWidgetResizable(true);
    // A long failure scrolls inside its box and does not push the buttons away.
    _errorBox->setMaximumHeight(300);
    _errorBox->setWidget(_error);
    _errorBox->hide();
    layout->addWidget(_errorBox);
    _copyLog->setObjectName(QStringLiteral("copyLogButton"));
    _copyLog->setText(t.copyLog());
    _copyLog->hide();
    connect(_copyLog, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(_error->text());
        AppToast::success(this, _d.settings.state(), l10n().logCopiedToClipboard());
    });
    layout->addWidget(_copyLog, 0, Qt::AlignHCenter);
    QPushButton *close = filledButton(QStringLiteral("closeButton"), QStringLiteral("#EF4444"));
    close->setText(t.close());
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(_generate, &QPushButton::clicked, this, &AddDeviceDialog::generate);
    // Decided once, when the dialog is built; without a parent the layout is the wide one. Stacked
    // buttons put the main action on top, side by side they share the width equally.
    const bool narrow = parent && parent->window()->width() < kNarrow;
    QBoxLayout *buttons = narrow ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
    if (narrow) {
        buttons->addWidget(_generate);
        buttons->addWidget(close);
    } else {
        buttons->addWidget(close, 1);
        buttons->addWidget(_generate, 1);
    }
    layout->addLayout(buttons);
    layout->addStretch(1);
    _pages->addWidget(main);
    _generate->setText(t.generateAuthKey());
    // Comes last, as the fit measures the current page with its final texts.
    fitWindow();
}

void AddDeviceDialog::fitWindow()
{
    QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    // A narrow window is covered completely, whatever the page needs; the scroll area takes care
    // of the rest.
    if (window && window->width() < kNarrow) {
        setFixedSize(window->size());
        return;
    }
    // The width is fixed first because the height of wrapped labels is computed from it: 600 for
    // the request page, 460 once a key is there.
    setFixedWidth(_reply ? 460 : 600);
    // As tall as the page shown, within the window less the margins; taller pages scroll.
    QWidget *page = _pages->currentWidget();
    const int height = page->hasHeightForWidth() ? page->heightForWidth(width()) : page->sizeHint().height();
    // In a window 700 high the dialog gets at most 652; a page that needs 400 gets 400. Without a
    // parent there is no limit.
    setFixedHeight(window ? qMin(height, window->height() - 48) : height);
    // A page of another size stays centred over the window, as the first one was shown.
    if (window && isVisible()) {
        QRect placed = frameGeometry();
        placed.moveCenter(window->frameGeometry().center());
        move(placed.topLeft());
    }
}

void AddDeviceDialog::generate()
{
    // Disabled until the task ends, so a second press cannot start another request. The previous
    // failure is cleared at once and not left beside the new attempt.
    _generate->setEnabled(false);
    _generate->setText(l10n().generating());
    _error->clear();
    _errorBox->hide();
    _copyLog->hide();
    _tasks.start(generateTask(), QStringLiteral("devices"), QStringLiteral("addDevice.generateAuthKey"));
}

QCoro::Task<> AddDeviceDialog::generateTask()
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        const QJsonObject reply = co_await guard(_d.own.machines().generateAuthKey());
        showKey(reply);
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("devices"), QStringLiteral("addDevice.generateAuthKey"));
        // A cancelled task returns before it touches the widgets; the failure has been reported by
        // then.
        if (guard.cancelled())
            co_return;
        _error->setText(failureText(failure));
        _errorBox->show();
        _copyLog->show();
    }
    // Reached after success and after failure, so the first page is ready for another request in
    // both cases.
    _generate->setEnabled(true);
    _generate->setText(l10n().generateAuthKey());
}

void AddDeviceDialog::showKey(const QJsonObject &reply)
{
    _reply = reply;
    const AppLocalizations &t = l10n();
    // A missing or non-text field gives an empty string, so the page is still built.
    const auto text = [&reply](const char *key) { return reply.value(QLatin1String(key)).toString(); };
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    QLabel *title = makeDialogTitle();
    title->setText(t.addDevice());
    layout->addWidget(title);
    layout->addWidget(sectionTitle(t.authKey()));
    layout->addWidget(copyableField(QStringLiteral("key"), text("key")));
    QLabel *expires = dim(t.expires(text("expiresAt")));
    expires->setObjectName(QStringLiteral("expiresText"));
    layout->addWidget(expires);
    layout->addSpacing(6);
    layout->addWidget(sectionTitle(t.desktopApp()));
    layout->addWidget(dim(t.downloadNetworkClientDescription()));
    // The label is rich text, so the translated words are escaped. The href is a placeholder that
    // only makes linkActivated fire; the address is read from the runtime configuration at the
    // click.
    auto *download = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(t.downloadClient().toHtmlEscaped()));
    download->setObjectName(QStringLiteral("downloadLink"));
    download->setCursor(Qt::PointingHandCursor);
    connect(download, &QLabel::linkActivated, this, [this] {
        // An address the system cannot open does nothing.
        _d.urlLauncher.openWebAddress(QUrl(_d.runtimeConfig.state().downloadUrl));
    });
    layout->addWidget(download);
    layout->addWidget(new OrDivider);
    layout->addWidget(sectionTitle(t.commandLine()));
    layout->addWidget(dim(t.runCommandOnLinuxServer()));
    layout->addWidget(copyableField(QStringLiteral("cmd"), text("linuxCommand")));
    auto *done = filledButton(QStringLiteral("doneButton"), QStringLiteral("#6366F1"));
    done->setText(t.done());
    connect(done, &QPushButton::clicked, this, [this] {
        // Started outside _tasks, which belongs to the dialog that closes on the next line.
        // Leaving by another way than this button does not reload the devices here.
        detach(_d.own.machines().fetch(), QStringLiteral("devices"), QStringLiteral("addDevice.done"));
        accept();
    });
    layout->addWidget(done, 0, Qt::AlignRight);
    layout->addStretch(1);
    _pages->addWidget(page);
    // The new page must be current before fitWindow(), which measures the page shown.
    _pages->setCurrentWidget(page);
    fitWindow();
}

QWidget *AddDeviceDialog::copyableField(const QString &field, const QString &value)
{
    auto *box = new QFrame;
    box->setObjectName(field + QStringLiteral("Field"));
    box->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(10, 4, 4, 4);
    auto *text = new QLabel;
    text->setObjectName(QStringLiteral("value"));
    text->setFont(monospace(12));
    // Only the display is shortened, to 340 pixels; the tooltip and the copy button's lambda hold
    // the whole value.
    text->setText(QFontMetrics(text->font()).elidedText(value, Qt::ElideRight, 340));
    text->setToolTip(plainToolTip(value));
    layout->addWidget(text, 1);
    auto *copyButton = new QToolButton;
    copyButton->setObjectName(QStringLiteral("copyButton"));
    copyButton->setAutoRaise(true);
    copyButton->setCursor(Qt::PointingHandCursor);
    connect(copyButton, &QToolButton::clicked, this, [this, field, value] { copy(field, value); });
    layout->addWidget(copyButton);
    // Registered before markCopied(), which gives the new button its first icon.
    _copyButtons.insert(field, copyButton);
    markCopied();
    return box;
}

void AddDeviceDialog::copy(const QString &field, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    _copied = field;
    markCopied();
    // Not cancelled by a later copy: the first timer clears whatever is marked then.
    QTimer::singleShot(kCopiedMs, this, [this] {
        _copied.reset();
        markCopied();
    });
}

void AddDeviceDialog::markCopied()
{
    const QColor color = palette().color(QPalette::PlaceholderText);
    for (auto it = _copyButtons.cbegin(); it != _copyButtons.cend(); ++it) {
        // An empty _copied equals no field name, so after the timer all buttons return to the
        // clipboard icon.
        const bool copied = _copied == it.key();
        it.value()->setIcon(lineIcon(copied ? LineIcon::Check : LineIcon::Clipboard,
                                     copied ? QColor(QStringLiteral("#22C55E")) : color, 16));
        it.value()->setProperty("copied", copied);
    }
}
