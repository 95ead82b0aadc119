#pragma once

#include <QList>
#include <QString>
#include <optional>

// The workspace screen's query tabs as saved queries and history see them.
class DatabaseQueryTabs {
public:
    struct Tab {
        QString id;
        QString title;
        QString text;
        std::optional<QString> savedQueryId;
        // The editor text exactly as last saved or opened.
        QString savedSql;

        // Text worth keeping that differs from what was saved.
        bool hasUnsavedText() const { return !text.trimmed().isEmpty() && text != savedSql; }
    };

    virtual ~DatabaseQueryTabs() = default;
    virtual std::optional<Tab> activeTab() const = 0;
    virtual QList<Tab> tabs() const = 0;
    // Takes the title, saved query and saved text of the tab with that id.
    virtual void updateTab(const Tab &tab) = 0;
    // A new tab, made active; answers its id. A blank title takes the next default one.
    virtual QString addTab(const QString &title, const QString &text, const std::optional<QString> &savedQueryId,
                           const QString &savedSql) = 0;
    virtual void activate(const QString &id) = 0;
    virtual void replaceText(const QString &id, const QString &text) = 0;
};
