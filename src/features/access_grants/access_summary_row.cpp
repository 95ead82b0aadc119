/*
 * Lays out one settings row of a grant dialog, with a caption, a tag for where the setting is
 * enforced, a one-line summary and a button that runs the caller's callback. The summary label
 * keeps its full text beside the shortened one on screen, so it can be cut afresh at each resize
 * and read back whole. The row starts with an empty summary, which the caller sets and later
 * updates through setSummary.
 */
#include "features/access_grants/access_summary_row.h"

#include "l10n/localization_scope.h"
#include "ui/line_icons.h"
#include "ui/panel_items.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QColor kHostSide(QStringLiteral("#51CF66"));
const QColor kAppSide(QStringLiteral("#F59E0B"));

// One line cut with an ellipsis at its width, whatever text it is given later.
class SummaryLine : public QLabel {
public:
    SummaryLine()
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(10);
        // With the Ignored policy the text's own width does not count in the layout, so a long
        // summary is cut instead of widening the dialog.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        QFont small = font();
        small.setPixelSize(11);
        setFont(small);
    }
    // Use this instead of setText: text set directly would be replaced from _full at the next
    // resize.
    void setFull(const QString &text)
    {
        _full = text;
        elide();
    }
    const QString &full() const { return _full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Cuts from _full, not from the text on screen, so widening the row brings back words that
        // an earlier cut removed.
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(_full, Qt::ElideRight, std::max(10, width()))); }
    QString _full;
};

} // namespace

QString enforcementText(AccessEnforcement enforcement)
{
    switch (enforcement) {
    case AccessEnforcement::Host:
        return l10n().enforcedOnHost();
    case AccessEnforcement::App:
        return l10n().appliedByMemberApp();
    case AccessEnforcement::Mixed:
        return l10n().hostAndMemberApp();
    }
    // Reached only by a value outside the enum. The switch has no default, which lets compilers
    // warn when a new enumerator lacks a case.
    return {};
}

AccessSummaryRow::AccessSummaryRow(const QString &caption, AccessEnforcement enforcement,
                                   std::function<void()> configure, bool compactConfigure, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("accessSummaryRow"));
    setStyleSheet(QStringLiteral("#accessSummaryRow { border: 1px solid palette(mid); border-radius: 8px; }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 10, 8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    QLabel *title = makeElidedLabel(caption, -1, 12, true);
    title->setObjectName(QStringLiteral("rowCaption"));
    top->addWidget(title);
    // Only Host gets the green; Mixed shares the app colour, since part of such a setting depends
    // on the member's app.
    QLabel *tag = makeTag(enforcementText(enforcement),
                          enforcement == AccessEnforcement::Host ? kHostSide : kAppSide, true, 10);
    tag->setObjectName(QStringLiteral("enforcement"));
    top->addWidget(tag);
    top->addStretch();
    texts->addLayout(top);
    _summary = new SummaryLine;
    _summary->setObjectName(QStringLiteral("rowSummary"));
    _summary->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(_summary);
    row->addLayout(texts, 1);
    if (compactConfigure) {
        auto *button = new QToolButton;
        button->setIcon(lineIcon(LineIcon::Settings, palette().color(QPalette::WindowText), 16));
        button->setToolTip(l10n().configure());
        button->setAutoRaise(true);
        _configure = button;
    } else {
        _configure = makeOutlinedButton(plainLabel(l10n().configure()));
    }
    _configure->setObjectName(QStringLiteral("configure"));
    // The button reads the same in each row, so the caption tells screen reader users which
    // setting it opens.
    _configure->setAccessibleName(caption);
    connect(_configure, &QAbstractButton::clicked, this, [configure] {
        // An empty callback is allowed; the button then does nothing when clicked.
        if (configure)
            configure();
    });
    row->addWidget(_configure);
}

void AccessSummaryRow::setSummary(const QString &summary, const QString &toolTip)
{
    // The cast holds because the constructor always makes _summary a SummaryLine; the header knows
    // it only as a QLabel. Keep that in step if the label's type changes.
    static_cast<SummaryLine *>(_summary)->setFull(summary);
    setToolTip(plainToolTip(toolTip));
}

// Gives the whole text as last set, even while the label shows it cut with an ellipsis.
QString AccessSummaryRow::summary() const
{
    return static_cast<SummaryLine *>(_summary)->full();
}
