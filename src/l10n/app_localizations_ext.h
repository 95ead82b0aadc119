#pragma once

#include "l10n/generated/app_localizations.h"

#include <QLocale>
#include <QObject>
#include <functional>
#include <memory>

class QTranslator;

// Holds the catalogue of the app's language for the whole process. Screens read it
// through l10n() while they build or handle an event and never keep it; they
// retranslate on localeChanged(), which is emitted right after the swap.
class LocalizationScope : public QObject {
    Q_OBJECT
public:
    static LocalizationScope &instance();

    const AppLocalizations &catalogue() const { return *_catalogue; }
    QLocale locale() const { return _locale; }

    // Loads the catalogue of the locale's language (English for a language the
    // catalogue lacks) together with Qt's own translations of its standard texts.
    // The same language again keeps the loaded catalogue and emits nothing.
    void setLocale(const QLocale &locale);

signals:
    void localeChanged();

private:
    LocalizationScope();
    ~LocalizationScope() override;
    void installQtTranslations(const QLocale &locale);

    QLocale _locale;
    std::unique_ptr<AppLocalizations> _catalogue;
    std::unique_ptr<QTranslator> _qtTranslator;
};

// The current catalogue; what widgets call for every text they show.
inline const AppLocalizations &l10n()
{
    return LocalizationScope::instance().catalogue();
}

inline void setCurrentLocale(const QLocale &locale)
{
    LocalizationScope::instance().setLocale(locale);
}

// Sets a widget's texts now and again after every language switch, for as long
// as the context object lives.
inline void followLocale(QObject *context, const std::function<void()> &setTexts)
{
    setTexts();
    QObject::connect(&LocalizationScope::instance(), &LocalizationScope::localeChanged, context, setTexts);
}
