#pragma once

#include "core/task_scope.h"
#include "extension/feature.h"
#include "inventory/company_access_notifier.h"
#include "settings/navigation.h"

#include <QHash>
#include <QWidget>
#include <optional>

class ApiService;
class AuthNotifier;
class BusySpinner;
class DashboardCard;
class QGridLayout;
class QLabel;
class QPushButton;
class UrlLauncher;

// What the dashboard reads and where its cards lead.
struct DashboardDependencies {
    ApiService &api;
    AuthNotifier &auth;
    CompanyAccessNotifier &companyAccess;
    UrlLauncher &urlLauncher;
    SidebarViewNotifier &sidebarView;
    SettingsSectionNotifier &settingsSection;
};

// The view the app opens on: a greeting and a grid of cards summing up the account. Each
// load makes every shown card's request at once; a failed request counts as an empty answer,
// so one card never spoils the others.
class DashboardPanel : public QWidget {
    Q_OBJECT
public:
    DashboardPanel(DashboardDependencies dependencies, QList<FeatureSummaryCard> cards, QWidget *parent = nullptr);

    void reload();
    bool loading() const { return _loading; }
    int columns() const { return _columns; }
    QLabel *welcome() const { return _welcome; }
    QPushButton *refreshButton() const { return _refresh; }
    QLabel *errorBanner() const { return _error; }
    // The card of that name while it is shown; null otherwise.
    DashboardCard *card(const QString &name) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> load();
    void followCompanyAccess();
    void render();
    void arrange();
    void open(const FeatureSummaryCard &card);
    bool shown(const FeatureSummaryCard &card) const;

    DashboardDependencies _d;
    QList<FeatureSummaryCard> _cards;
    QList<DashboardCard *> _cardWidgets;
    // The values of the newest load applied, by card name.
    QHash<QString, QString> _values;
    CompanyAccessState _access;
    bool _loading = true;
    std::optional<QString> _errorText;
    quint64 _started = 0;
    quint64 _applied = 0;
    int _columns = 0;
    QList<DashboardCard *> _placed;
    QLabel *_heading;
    QLabel *_welcome;
    QLabel *_subtitle;
    QPushButton *_refresh;
    BusySpinner *_spinner;
    QLabel *_error;
    QWidget *_gridHost;
    QGridLayout *_grid;
    TaskScope _tasks;
};
