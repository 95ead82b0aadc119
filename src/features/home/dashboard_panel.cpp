/*
 * Shows a grid of summary cards and fills them from the service. A load renders the loading state,
 * sends the cards' requests, waits for the answers, turns them into texts and renders again;
 * render writes the stored state into the widgets and ends by arranging the grid. Loads can
 * overlap, so each has a number that decides whether its result still counts and whether it may
 * end the loading state. The list of cards and the list of their widgets run in parallel, and the
 * same index must mean the same card in both.
 */
#include "features/home/dashboard_panel.h"

#include "cloud/api_service.h"
#include "cloud/url_launcher.h"
#include "config/theme.h"
#include "core/error_sink.h"
#include "features/home/dashboard_card.h"
#include "features/home/dashboard_figures.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "ui/busy_spinner.h"
#include "ui/plain_label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

namespace {

const QString kDashboardArea = QStringLiteral("dashboard");
// Used for the page's side margins and again in arrange to work out the grid's width; the two must
// agree.
constexpr int kDashboardMargin = 28;
constexpr int kCardGap = 14;

// A card's request; a failure is reported and counts as an empty answer.
QCoro::Task<QJsonValue> cardAnswer(ApiService &api, QString path, bool list)
{
    // Catching here keeps one failed request from spoiling the other cards. The path is taken by
    // value because the coroutine goes on after the caller's loop has moved to its next card.
    try {
        if (list) {
            const QJsonArray answer = co_await api.getList(path);
            co_return QJsonValue(answer);
        }
        const QJsonObject answer = co_await api.get(path);
        co_return QJsonValue(answer);
    } catch (const std::exception &failure) {
        reportFailure(failure, kDashboardArea, list ? QStringLiteral("dashboard.safeList") : QStringLiteral("dashboard.safeMap"),
                      {{QStringLiteral("path"), path}});
    }
    co_return list ? QJsonValue(QJsonArray()) : QJsonValue(QJsonObject());
}

} // namespace

DashboardPanel::DashboardPanel(DashboardDependencies dependencies, QList<FeatureSummaryCard> cards, QWidget *parent)
    : QWidget(parent), _d(dependencies), _cards(std::move(cards)), _access(_d.companyAccess.state()),
      _heading(new QLabel), _welcome(new QLabel), _subtitle(new QLabel), _refresh(new QPushButton),
      _spinner(new BusySpinner(14)), _error(new QLabel), _gridHost(new QWidget), _grid(new QGridLayout(_gridHost))
{
    setObjectName(QStringLiteral("dashboardPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(kDashboardMargin, 26, kDashboardMargin, 20);
    layout->setSpacing(6);

    auto *header = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QFont headingFont = _heading->font();
    headingFont.setPixelSize(13);
    headingFont.setWeight(QFont::DemiBold);
    _heading->setFont(headingFont);
    QPalette accent = _heading->palette();
    accent.setColor(QPalette::WindowText, brand::kAccent);
    _heading->setPalette(accent);
    texts->addWidget(_heading);
    _welcome->setObjectName(QStringLiteral("dashboardWelcome"));
    _welcome->setTextFormat(Qt::PlainText);
    QFont big = _welcome->font();
    big.setPixelSize(24);
    big.setWeight(QFont::DemiBold);
    _welcome->setFont(big);
    texts->addWidget(_welcome);
    _subtitle->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(_subtitle);
    header->addLayout(texts, 1);
    _refresh->setObjectName(QStringLiteral("dashboardRefresh"));
    _refresh->setIcon(lineIcon(LineIcon::Refresh, Qt::white, 16));
    // The spinner is laid out inside the button, at its left. render takes the icon away while the
    // spinner shows, so the two do not appear together.
    auto *refreshLayout = new QHBoxLayout(_refresh);
    refreshLayout->setContentsMargins(10, 0, 0, 0);
    refreshLayout->addWidget(_spinner, 0, Qt::AlignVCenter | Qt::AlignLeft);
    refreshLayout->addStretch(1);
    _spinner->setColor(Qt::white);
    connect(_refresh, &QPushButton::clicked, this, &DashboardPanel::reload);
    header->addWidget(_refresh, 0, Qt::AlignTop);
    layout->addLayout(header);

    _error->setObjectName(QStringLiteral("dashboardError"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setStyleSheet(QStringLiteral("color: #b91c1c; background: #fee2e2; border-radius: 8px; padding: 10px 12px;"));
    _error->hide();
    layout->addSpacing(12);
    layout->addWidget(_error);
    layout->addSpacing(6);

    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setHorizontalSpacing(kCardGap);
    _grid->setVerticalSpacing(kCardGap);
    layout->addWidget(_gridHost);
    layout->addStretch(1);

    for (const FeatureSummaryCard &card : _cards) {
        auto *widget = new DashboardCard(card.name, card.icon, _gridHost);
        // Hidden until arrange places it; otherwise it would show at the host's corner, outside
        // the grid, as soon as the host is shown.
        widget->hide();
        // A placed card keeps its cell while the others are shown: each show lays the grid out
        // again, and the first card would take the whole row.
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
        const QString name = card.name;
        // The handler keeps the name and looks the card up at the click, so it holds no reference
        // to the loop's variable.
        connect(widget, &DashboardCard::activated, this, [this, name] {
            for (const FeatureSummaryCard &each : _cards)
                if (each.name == name)
                    open(each);
        });
        // Appended in the order of _cards, one widget per card, which the lookups by index depend
        // on.
        _cardWidgets.append(widget);
    }

    connect(&_d.auth, &Notifier::changed, this, &DashboardPanel::render);
    connect(&_d.companyAccess, &Notifier::changed, this, &DashboardPanel::followCompanyAccess);
    followLocale(this, [this] { render(); });
    // The first frame shows the placeholders; the first load starts after it.
    QTimer::singleShot(0, this, &DashboardPanel::reload);
}

DashboardCard *DashboardPanel::card(const QString &name) const
{
    for (int i = 0; i < _cards.size(); ++i)
        if (_cards.at(i).name == name)
            return shown(_cards.at(i)) ? _cardWidgets.at(i) : nullptr;
    return nullptr;
}

void DashboardPanel::reload()
{
    _tasks.start(load(), kDashboardArea, QStringLiteral("dashboard.load"));
}

bool DashboardPanel::shown(const FeatureSummaryCard &card) const
{
    // Reads the current user and access on each call, so the answer can change between two renders
    // without a load.
    return !card.restricted || !dashboard::restricted(_d.auth.state().user, _d.companyAccess.state());
}

QCoro::Task<> DashboardPanel::load()
{
    const TaskScope::Guard guard = _tasks.guard();
    // Numbers count up from load to load: _started is the newest one begun, _applied the newest
    // one whose values are in use.
    const quint64 generation = ++_started;
    _loading = true;
    _errorText.reset();
    // Shows the placeholders and removes an old error before the first wait.
    render();
    try {
        std::vector<QCoro::Task<QJsonValue>> requests;
        // Remembers which card each request belongs to, since some cards are skipped: if card 1 of
        // four has no path, asked is 0, 2, 3 and request 1 belongs to card 2.
        QList<int> asked;
        for (int i = 0; i < _cards.size(); ++i) {
            const FeatureSummaryCard &card = _cards.at(i);
            if (card.path.isEmpty() || !shown(card))
                continue;
            // A QCoro task starts running when it is made, so the requests are under way together.
            // Waiting for them in turn below then takes about as long as the slowest, not the sum.
            requests.push_back(cardAnswer(_d.api, card.path, card.listAnswer));
            asked.append(i);
        }
        QHash<QString, QJsonValue> answers;
        for (size_t k = 0; k < requests.size(); ++k) {
            const QJsonValue answer = co_await guard(std::move(requests[k]));
            answers.insert(_cards.at(asked.at(int(k))).name, answer);
        }
        // A load that ends after a newer one was applied changes nothing.
        if (generation < _applied)
            co_return;
        QHash<QString, QString> values;
        // A card that was not asked gets an empty list or object, so its value function still
        // receives the shape it expects.
        for (const FeatureSummaryCard &card : _cards)
            if (!card.path.isEmpty() && card.value)
                values.insert(card.name, card.value(answers.value(card.name, card.listAnswer ? QJsonValue(QJsonArray())
                                                                                            : QJsonValue(QJsonObject()))));
        // Replaced as a whole only after every text was made: if a value function throws, the
        // earlier values stay.
        _values = std::move(values);
        _applied = generation;
    } catch (const std::exception &failure) {
        // Failed requests do not arrive here as exceptions, as cardAnswer has already turned them
        // into empty answers. This catches what goes wrong in the load itself, such as in a card's
        // value function.
        reportFailure(failure, kDashboardArea, QStringLiteral("dashboard.load"));
        if (generation >= _applied)
            _errorText = failureText(failure);
    }
    // Only the newest load may end the loading state: when load 1 finishes while load 2 is under
    // way, the placeholders stay.
    if (generation == _started)
        _loading = false;
    render();
}

// A finished load of the membership, or a new role or members setting, changes what the
// user may see: the cards are loaded again. Other changes (the company's name) are not.
void DashboardPanel::followCompanyAccess()
{
    // Copied before _access is overwritten. The snapshot is renewed at every change, so the next
    // comparison is against the latest state and not the last reload.
    const CompanyAccessState previous = _access;
    _access = _d.companyAccess.state();
    const bool finishedLoading = previous.isLoading && !_access.isLoading;
    if (finishedLoading || previous.currentCompanyRole != _access.currentCompanyRole
        || previous.membersVisible != _access.membersVisible)
        reload();
}

void DashboardPanel::render()
{
    const std::optional<User> &user = _d.auth.state().user;
    const QString name = dashboard::firstName(user ? user->name : std::nullopt);
    _heading->setText(l10n().dashboard());
    _welcome->setText(name.isEmpty() ? l10n().dashboardWelcomeNoName() : l10n().dashboardWelcome(name));
    _subtitle->setText(l10n().dashboardSubtitle());
    _refresh->setText(plainLabel(l10n().refresh()));
    // Disabled during a load, so the button itself cannot start a second one.
    _refresh->setEnabled(!_loading);
    _refresh->setIcon(_loading ? QIcon() : lineIcon(LineIcon::Refresh, Qt::white, 16));
    _spinner->setVisible(_loading);
    _error->setText(_errorText.value_or(QString()));
    _error->setVisible(_errorText.has_value());
    for (int i = 0; i < _cards.size(); ++i) {
        const FeatureSummaryCard &card = _cards.at(i);
        DashboardCard *widget = _cardWidgets.at(i);
        // A card without a path needs no request: its value is computed from a null answer at each
        // render and so follows local state. The others show the last loaded text, or "0" before
        // the first load.
        const QString value = card.path.isEmpty() ? (card.value ? card.value(QJsonValue()) : QString())
                                                  : _values.value(card.name, QStringLiteral("0"));
        widget->setTexts(card.title(), value, card.subtitle ? card.subtitle() : QString());
        widget->setLoading(_loading);
    }
    // At the end of every render, because a new user or role can change which cards are shown.
    arrange();
}

// Once shown, at the width it shows at: placed while still at the width it was made with,
// the cards would be laid out, and their texts broken into lines, for a column count they
// never show in.
void DashboardPanel::arrange()
{
    if (!isVisible())
        return;
    // A panel 1160 wide leaves 1160 - 56 = 1104 for the grid, so three columns.
    const int columns = dashboard::columnsFor(std::max(0, width() - 2 * kDashboardMargin));
    QList<DashboardCard *> placed;
    for (int i = 0; i < _cards.size(); ++i)
        if (shown(_cards.at(i)))
            placed.append(_cardWidgets.at(i));
    // Resizing calls this for every step of the width; without a new column count or set of cards
    // the grid is left alone.
    if (columns == _columns && placed == _placed)
        return;
    _columns = columns;
    _placed = placed;
    // All cards are taken out, not only those that moved, so that a card no longer allowed loses
    // its cell and stays hidden.
    for (DashboardCard *widget : _cardWidgets) {
        _grid->removeWidget(widget);
        widget->hide();
    }
    // Fills row by row: with three columns, card 4 lands in row 1, column 1.
    for (int i = 0; i < placed.size(); ++i)
        _grid->addWidget(placed.at(i), i / columns, i % columns);
    for (DashboardCard *widget : std::as_const(placed))
        widget->show();
    // Runs over the most columns columnsFor can give. Going from four to two, columns 2 and 3 must
    // drop to 0, or they would keep their share of the width while empty.
    for (int column = 0; column < 4; ++column)
        _grid->setColumnStretch(column, column < columns ? 1 : 0);
}

void DashboardPanel::open(const FeatureSummaryCard &card)
{
    // A web page wins over a view, and a card with neither does nothing.
    if (card.pageUrl) {
        _d.urlLauncher.openWebAddress(QUrl(card.pageUrl()));
        return;
    }
    if (card.view.isEmpty())
        return;
    // This can make the surrounding panel replace the dashboard. The next line still runs on a
    // living object because ContentPanel defers the deletion.
    _d.sidebarView.set(card.view);
    _d.settingsSection.set(std::nullopt);
}

void DashboardPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void DashboardPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Resizes that came while the panel was hidden were ignored by arrange, so the grid is placed
    // here for the width it now has.
    arrange();
}
