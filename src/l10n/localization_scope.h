#pragma once

#include "l10n/generated/app_localizations.h"

#include <QLocale>
#include <QObject>
#include <functional>
#include <memory>

class QTranslator;

// Holds the catalogue of the app's language. The container owns the app's scope;
// the newest scope alive is the current one (a test without a container makes its
// own). Screens read it through l10n() while they build or handle an event and never
// keep it; they retranslate on localeChanged(), which is emitted right after the swap.
class LocalizationScope : public QObject {
    Q_OBJECT
public:
    LocalizationScope();
    ~LocalizationScope() override;

    // The newest scope alive; there must be one.
    static LocalizationScope &current();

    const AppLocalizations &catalogue() const { return *_catalogue; }
    QLocale locale() const { return _locale; }

    // Loads the catalogue of the locale's language (English for a language the
    // catalogue lacks) together with Qt's own translations of its standard texts.
    // The same language again keeps the loaded catalogue and emits nothing.
    void setLocale(const QLocale &locale);

signals:
    void localeChanged();

private:
    void installQtTranslations(const QLocale &locale);

    QLocale _locale;
    std::unique_ptr<AppLocalizations> _catalogue;
    std::unique_ptr<QTranslator> _qtTranslator;
};

// The current catalogue; what widgets call for every text they show.
inline const AppLocalizations &l10n()
{
    return LocalizationScope::current().catalogue();
}

// Sets a widget's texts now and again after every language switch, for as long
// as the context object lives.
inline void followLocale(QObject *context, const std::function<void()> &setTexts)
{
    setTexts();
    QObject::connect(&LocalizationScope::current(), &LocalizationScope::localeChanged, context, setTexts);
}
