#pragma once

#include <QFrame>
#include <functional>

class QLabel;
class QAbstractButton;

// Where a setting of a grant takes effect: on the host (account, key options, sudo rule,
// limits, allowed sources), only in the member's app, or partly each.
enum class AccessEnforcement { Host, App, Mixed };

// One settings row of a grant dialog: caption and summary at the left, Configure at the
// right (an icon button when compact); the whole row shows the tooltip, and a small tag says
// where the setting is enforced.
class AccessSummaryRow : public QFrame {
    Q_OBJECT
public:
    AccessSummaryRow(const QString &caption, AccessEnforcement enforcement, std::function<void()> configure,
                     bool compactConfigure = false, QWidget *parent = nullptr);

    void setSummary(const QString &summary, const QString &toolTip);
    QString summary() const;
    QAbstractButton *configureButton() const { return _configure; }

private:
    QLabel *_summary;
    QAbstractButton *_configure;
};

// The tag of where a setting takes effect ("On the host", "In the member's app").
QString enforcementText(AccessEnforcement enforcement);
