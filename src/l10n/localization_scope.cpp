#include "l10n/localization_scope.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <algorithm>
#include <vector>

namespace {

const QLocale englishLocale(QLocale::English);

// Scopes alive, oldest first; widgets use them on the UI thread only.
std::vector<LocalizationScope *> &liveScopes()
{
    static std::vector<LocalizationScope *> scopes;
    return scopes;
}

} // namespace

LocalizationScope::LocalizationScope()
    : _locale(englishLocale), _catalogue(lookupAppLocalizations(englishLocale))
{
    liveScopes().push_back(this);
}

LocalizationScope::~LocalizationScope()
{
    auto &scopes = liveScopes();
    scopes.erase(std::remove(scopes.begin(), scopes.end(), this), scopes.end());
    if (!scopes.empty())
        QLocale::setDefault(scopes.back()->_locale);
}

LocalizationScope &LocalizationScope::current()
{
    const auto &scopes = liveScopes();
    if (scopes.empty())
        qFatal("No localisation scope: the app container makes one, a test without a container its own");
    return *scopes.back();
}

void LocalizationScope::setLocale(const QLocale &requested)
{
    const QLocale locale = AppLocalizations::isSupported(requested) ? requested : englishLocale;
    if (locale.language() == _locale.language())
        return;
    _catalogue = lookupAppLocalizations(locale);
    _locale = locale;
    installQtTranslations(locale);
    // Qt's own widgets (the file dialog's dates, spin boxes) write with the default locale.
    if (liveScopes().back() == this)
        QLocale::setDefault(locale);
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
