#include "l10n/app_localizations_ext.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
const QLocale englishLocale(QLocale::English);
}

LocalizationScope &LocalizationScope::instance()
{
    static LocalizationScope scope;
    return scope;
}

LocalizationScope::LocalizationScope()
    : _locale(englishLocale), _catalogue(lookupAppLocalizations(englishLocale))
{
}

LocalizationScope::~LocalizationScope() = default;

void LocalizationScope::setLocale(const QLocale &requested)
{
    const QLocale locale = AppLocalizations::isSupported(requested) ? requested : englishLocale;
    if (locale.language() == _locale.language())
        return;
    _catalogue = lookupAppLocalizations(locale);
    _locale = locale;
    installQtTranslations(locale);
    emit localeChanged();
}

// Qt draws some texts itself (line-edit menus, standard buttons of its own dialogs);
// they follow the app's language where Qt ships a translation. English needs none,
// and neither does a language Qt does not translate (Uzbek): Qt's English stays.
void LocalizationScope::installQtTranslations(const QLocale &locale)
{
    if (!QCoreApplication::instance())
        return;
    if (_qtTranslator)
        QCoreApplication::removeTranslator(_qtTranslator.get());
    _qtTranslator.reset();
    if (locale.language() == QLocale::English)
        return;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        _qtTranslator = std::move(translator);
    }
}
