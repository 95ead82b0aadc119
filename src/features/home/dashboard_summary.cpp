/*
 * Builds a welcome line over a grid of cards once, then keeps two concerns apart: render rewrites
 * the texts, arrange moves the card frames. Texts are read again through the callbacks given to
 * the constructor, whenever a watched notifier or the locale changes. Layout follows the width
 * alone, on each resize. Both walk _widgets, which runs parallel to _cards, so an index into one
 * is the index into the other.
 */
#include "features/home/dashboard_summary.h"

#include "config/theme.h"
#include "l10n/localization_scope.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Adding a column needs this much width per card, so a card gets narrower than this only when a
// single column is left.
constexpr int kMinSummaryCardWidth = 240;

} // namespace

DashboardSummary::DashboardSummary(std::function<QString()> welcome, QList<Card> cards, QList<Notifier *> watched,
                                   QWidget *parent)
    : QWidget(parent),
      _welcomeText(std::move(welcome)),
      _cards(std::move(cards)),
      _welcome(new QLabel),
      _subtitle(new QLabel),
      _grid(new QGridLayout)
{
    setObjectName(QStringLiteral("dashboardSummary"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 26, 28, 20);
    layout->setSpacing(6);
    _welcome->setObjectName(QStringLiteral("dashboardWelcome"));
    _welcome->setTextFormat(Qt::PlainText);
    QFont big = _welcome->font();
    big.setPixelSize(24);
    big.setWeight(QFont::DemiBold);
    _welcome->setFont(big);
    layout->addWidget(_welcome);
    _subtitle->setWordWrap(true);
    _subtitle->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(_subtitle);
    layout->addSpacing(18);
    _grid->setHorizontalSpacing(14);
    _grid->setVerticalSpacing(14);
    layout->addLayout(_grid);
    layout->addStretch(1);

    for (const Card &card : _cards) {
        auto *frame = new QFrame;
        frame->setObjectName(QStringLiteral("card-") + card.name);
        frame->setProperty("card", true);
        frame->setMinimumHeight(112);
        auto *cardLayout = new QVBoxLayout(frame);
        cardLayout->setContentsMargins(16, 14, 16, 14);
        cardLayout->setSpacing(4);
        auto *top = new QHBoxLayout;
        auto *icon = new QLabel;
        icon->setFixedSize(32, 32);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(lineIcon(card.icon, brand::kAccent, 17).pixmap(17, 17));
        icon->setStyleSheet(QStringLiteral("background: rgba(99, 102, 241, 30); border-radius: 8px; border: none;"));
        top->addWidget(icon);
        top->addSpacing(6);
        auto *title = new QLabel;
        QFont titleFont = title->font();
        titleFont.setPixelSize(13);
        titleFont.setWeight(QFont::Medium);
        title->setFont(titleFont);
        title->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
        top->addWidget(title, 1);
        cardLayout->addLayout(top);
        cardLayout->addSpacing(4);
        auto *value = new QLabel;
        value->setObjectName(QStringLiteral("value"));
        value->setTextFormat(Qt::PlainText);
        QFont valueFont = value->font();
        valueFont.setPixelSize(22);
        valueFont.setWeight(QFont::DemiBold);
        value->setFont(valueFont);
        value->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
        cardLayout->addWidget(value);
        auto *detail = new QLabel;
        detail->setWordWrap(true);
        QFont small = detail->font();
        small.setPixelSize(12);
        detail->setFont(small);
        detail->setForegroundRole(QPalette::PlaceholderText);
        detail->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
        cardLayout->addWidget(detail);
        // Appended in the order of _cards, card for card; value and render pair the two lists by
        // index and check nothing.
        _widgets.append({frame, title, value, detail});
    }
    // The constructor sets no card text itself: the labels are filled by render, reached through
    // these connections and the locale hook below.
    for (Notifier *notifier : watched)
        connect(notifier, &Notifier::changed, this, &DashboardSummary::render);
    followLocale(this, [this] { render(); });
    // _columns is still 0 and the computed count is at least 1, so this first call always places
    // the frames.
    arrange();
}

QLabel *DashboardSummary::value(const QString &name) const
{
    // Names are not checked for duplicates: the first match wins, and an unknown name gives null.
    for (int i = 0; i < _cards.size(); ++i)
        if (_cards.at(i).name == name)
            return _widgets.at(i).value;
    return nullptr;
}

void DashboardSummary::render()
{
    _welcome->setText(_welcomeText());
    _subtitle->setText(l10n().dashboardSubtitle());
    for (int i = 0; i < _cards.size(); ++i) {
        _widgets[i].title->setText(_cards[i].title());
        _widgets[i].value->setText(_cards[i].value());
        // Only detail may be left unset; welcome, title and value are called without a check and
        // must hold a function. An empty detail hides its label, so it takes no room in the card.
        const QString detail = _cards[i].detail ? _cards[i].detail() : QString();
        _widgets[i].detail->setText(detail);
        _widgets[i].detail->setVisible(!detail.isEmpty());
    }
}

void DashboardSummary::arrange()
{
    // 56 is the two side margins of 28. One spacing of 14 is added because n columns have only n -
    // 1 gaps: at width 900, (844 + 14) / 254 gives 3 columns. At width 200 the division gives 0,
    // which the clamp lifts to 1.
    const int usable = std::max(0, width() - 56);
    const int columns = std::clamp((usable + 14) / (kMinSummaryCardWidth + 14), 1, 4);
    if (columns == _columns)
        return;
    _columns = columns;
    // Removing a frame from the layout neither deletes nor hides it; it is placed again just
    // below. With 3 columns, index 5 lands in row 1, column 2.
    for (const CardWidgets &card : _widgets)
        _grid->removeWidget(card.frame);
    for (int i = 0; i < _widgets.size(); ++i)
        _grid->addWidget(_widgets[i].frame, i / columns, i % columns);
    // Runs over all 4 possible columns, the upper limit of the clamp, so a column used before a
    // shrink loses its stretch and stops taking width.
    for (int column = 0; column < 4; ++column)
        _grid->setColumnStretch(column, column < columns ? 1 : 0);
}

void DashboardSummary::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}
