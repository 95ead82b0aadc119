/*
 * Records the steps of an operation in a controller and shows them in a dialog that redraws itself
 * from that controller. Each addStep or finish call stores its data first and then emits changed,
 * which runs render; render reads the controller's whole state and rebuilds the rows, the result
 * text and the footer. The dialog keeps no copy of the steps, so the controller has to outlive it.
 * Until finish is called the footer shows a spinner, and afterwards a Close button.
 */
#include "features/projects/access_progress.h"

#include "features/projects/project_badges.h"
#include "l10n/localization_scope.h"
#include "ui/busy_spinner.h"
#include "ui/line_icons.h"
#include "ui/panel_items.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kProgressWidth = 560;
constexpr int kMaxBoxHeight = 260;

QLabel *coloredText(const QString &text, const QColor &color)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

} // namespace

void AccessProgressController::addStep(const AccessStep &step)
{
    // Searched from the end, and only one failure is taken out. Failures of A and B followed by a
    // success of A leave B failed, A OK; with two earlier failures of A, the older one stays
    // listed. A failed step is just appended.
    if (step.ok) {
        for (qsizetype i = _steps.size() - 1; i >= 0; --i) {
            if (_steps.at(i).label == step.label && !_steps.at(i).ok) {
                _steps.removeAt(i);
                break;
            }
        }
    }
    _steps.append(step);
    emit changed();
}

void AccessProgressController::finish(bool succeeded, std::optional<QString> message)
{
    // All three values are set before the signal, since render runs inside the emit and reads them
    // together.
    _finished = true;
    _succeeded = succeeded;
    _message = std::move(message);
    emit changed();
}

AccessProgressDialog::AccessProgressDialog(const QString &title, const QString &subtitle,
                                           AccessProgressController &controller, QWidget *parent)
    : QDialog(parent), _controller(controller)
{
    setModal(true);
    setWindowTitle(title);
    setFixedWidth(kProgressWidth);
    // Done before the dialog is shown, because changing a window flag hides a visible window.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    auto *titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: 600;"));
    auto *subtitleLabel = new QLabel(subtitle);
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(titleLabel);
    column->addWidget(subtitleLabel);
    column->addSpacing(12);

    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("stepBox"));
    _scroll->setWidgetResizable(true);
    _scroll->setMaximumHeight(kMaxBoxHeight);
    _box = new QWidget;
    _rows = new QVBoxLayout(_box);
    _rows->setContentsMargins(10, 8, 10, 8);
    _scroll->setWidget(_box);
    column->addWidget(_scroll);
    _result = new QLabel;
    _result->setObjectName(QStringLiteral("progressResult"));
    _result->setTextFormat(Qt::PlainText);
    _result->setWordWrap(true);
    column->addWidget(_result);
    _footer = new QWidget;
    new QHBoxLayout(_footer);
    _footer->layout()->setContentsMargins(0, 8, 0, 0);
    column->addWidget(_footer);
    connect(&_controller, &AccessProgressController::changed, this, &AccessProgressDialog::render);
    // The first drawing needs every widget created above, so it comes last; it puts the starting
    // line in place before any step arrives.
    render();
}

AccessProgressController *AccessProgressDialog::show(QWidget *parent, const QString &subtitle, const QString &title)
{
    // The controller belongs to the parent and not to the dialog, which deletes itself on closing.
    // The caller can therefore go on using the pointer after the dialog is gone, for as long as
    // the parent lives. open() does not wait for the dialog to end.
    auto *controller = new AccessProgressController(parent);
    auto *dialog = new AccessProgressDialog(title, subtitle, *controller, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return controller;
}

void AccessProgressDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape closes it only once the operation has ended.
    if (event->key() == Qt::Key_Escape && !_controller.finished())
        return;
    QDialog::keyPressEvent(event);
}

void AccessProgressDialog::render()
{
    // takeAt hands over the layout item while its widget stays a child of the box, so both are
    // deleted. The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem *item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor green(0x51, 0xCF, 0x66);
    const QColor red(0xEF, 0x44, 0x44);
    // An operation can also end without reporting a step; this single line then shows the outcome
    // instead of the spinner.
    if (_controller.steps().isEmpty()) {
        auto *line = new QWidget;
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        if (!_controller.finished()) {
            row->addWidget(new BusySpinner(14));
            auto *text = new QLabel(l10n().startingVerification());
            text->setForegroundRole(QPalette::PlaceholderText);
            row->addWidget(text);
        } else if (_controller.succeeded()) {
            row->addWidget(makeIconLabel(LineIcon::CheckCircle, green, 14));
            row->addWidget(coloredText(l10n().finishedSuccessfully(), green));
        } else {
            row->addWidget(makeIconLabel(LineIcon::Close, red, 14));
            row->addWidget(coloredText(l10n().failedSentence(), red));
        }
        row->addStretch();
        _rows->addWidget(line);
    }
    for (const AccessStep &step : _controller.steps()) {
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("stepRow"));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 4, 0, 4);
        // One line: a long step label is cut, never scrolled sideways.
        row->addWidget(makeElidedLabel(step.label, -1, 12), 1);
        row->addWidget(makeStepResultBadge(step.ok));
        _rows->addWidget(line);
    }
    _rows->addStretch();
    // The box grows with its steps up to its bound, and the dialog with it; past the bound
    // the list scrolls. Counted from the rows: new ones are shown only later, and the layout
    // leaves hidden widgets out of its size.
    const QMargins margins = _rows->contentsMargins();
    // For example, margins of 8 and 8, a frame of 1 on each side and three rows of 24 with gaps of
    // 6 make 16 + 2 + 72 + 12 = 102, which is used as it is. Twelve such rows make 16 + 2 + 288 +
    // 66 = 372 and are held at 260.
    int content = margins.top() + margins.bottom() + 2 * _scroll->frameWidth();
    int rows = 0;
    for (int i = 0; i < _rows->count(); ++i) {
        // The closing stretch is a layout item without a widget, so it adds neither height nor a
        // gap.
        if (const QWidget *row = _rows->itemAt(i)->widget()) {
            content += row->sizeHint().height();
            ++rows;
        }
    }
    // A negative spacing means the layout has no value of its own, so the style is asked.
    const int gap = _rows->spacing() >= 0 ? _rows->spacing() : style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing);
    content += std::max(0, rows - 1) * gap;
    _scroll->setFixedHeight(std::min(content, kMaxBoxHeight));

    if (_controller.finished()) {
        const bool ok = _controller.succeeded();
        // The controller's message is shown only after a failure, and a general sentence stands in
        // when none was given.
        _result->setText(ok ? l10n().verificationSucceeded() : _controller.message().value_or(l10n().accessVerificationFailed()));
        _result->setStyleSheet(QStringLiteral("color: %1;").arg((ok ? green : red).name()));
    }
    _result->setVisible(_controller.finished());

    QLayout *footer = _footer->layout();
    while (QLayoutItem *item = footer->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The cast holds because the constructor gave the footer a QHBoxLayout; addStretch is not part
    // of QLayout. The stretch keeps what follows at the right edge.
    static_cast<QHBoxLayout *>(footer)->addStretch();
    if (_controller.finished()) {
        QPushButton *close = makeTextButton(plainLabel(l10n().close()));
        close->setObjectName(QStringLiteral("closeProgress"));
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        footer->addWidget(close);
    } else {
        footer->addWidget(new BusySpinner(14));
        auto *wait = new QLabel(l10n().pleaseWait());
        wait->setForegroundRole(QPalette::PlaceholderText);
        footer->addWidget(wait);
    }
    // Last, once the box height, result and footer are settled, so that the dialog takes its new
    // size from all of them.
    adjustSize();
}
