/*
 * Maps each catalogue section to its localized title through one switch, asking l10n() anew on
 * every call, so nothing is cached here.
 */
#include "features/database_tools/dialogs/catalog_section_title.h"

#include "l10n/localization_scope.h"

QString catalogSectionTitle(DatabaseCatalogSection section)
{
    using Section = DatabaseCatalogSection;
    // There is no default label, so a compiler that checks enum switches can warn when a section
    // is added without a title.
    switch (section) {
    case Section::users:
        return l10n().users();
    case Section::roles:
        return l10n().roles();
    case Section::objectGrants:
        return l10n().objectGrants();
    case Section::databaseGrants:
        return l10n().databaseGrants();
    case Section::roleMembership:
        return l10n().roleMembership();
    case Section::roleGrants:
        return l10n().roleGrants();
    case Section::principals:
        return l10n().principals();
    case Section::permissions:
        return l10n().permissions();
    case Section::rules:
        return l10n().rules();
    case Section::views:
        return l10n().views();
    case Section::routines:
        return l10n().routines();
    case Section::triggers:
        return l10n().triggers();
    case Section::events:
        return l10n().events();
    case Section::sequences:
        return l10n().sequences();
    case Section::indexes:
        return l10n().indexes();
    case Section::relations:
        return l10n().relations();
    }
    // Reached only by a value outside the cases above; the caller then gets an empty title instead
    // of undefined behaviour from a missing return.
    return QString();
}
