/*
 * Looks up the Spanish and French catalogues and compares finished sentences with the exact text
 * expected. The samples are those where word order, punctuation or plural endings part from
 * English, so a translation copied from the English pattern fails. Each catalogue is asked for
 * directly, without a LocalizationScope.
 */
#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

// Forms where Spanish differs from English: opening question and exclamation
// marks, fixed texts that drop an argument, and arguments placed last.
TEST(SpanishCatalogue, QuestionsOpenWithInvertedMarksAndArgumentsSitWhereSpanishNeedsThem)
{
    const auto es = lookupAppLocalizations(QLocale(QStringLiteral("es_MX")));
    // A regional locale such as es_MX falls back to the plain language catalogue.
    EXPECT_EQ(es->localeName, "es");
    EXPECT_EQ(es->deleteHostConfirm(QStringLiteral("web-1")), "¿Eliminar el host \"web-1\"?");
    EXPECT_EQ(es->confirmRunSnippet(QStringLiteral("Reiniciar")), "¿Ejecutar el fragmento «Reiniciar»?");
    EXPECT_EQ(es->passwordResetSuccessfully(), "¡Contraseña restablecida correctamente!");
    EXPECT_EQ(es->typeResetToConfirm(), "Escriba RESET para confirmar.");
    // The argument is still passed, but the Spanish text leaves it out.
    EXPECT_EQ(es->runningPlan(QStringLiteral("SET key")), "Ejecutando plan");
    EXPECT_EQ(es->hostHistoryTitle(QStringLiteral("db-1")), "Historial de db-1");
    EXPECT_EQ(es->exportDefaultName(QStringLiteral("Consulta 1")), "Exportación de Consulta 1");
    EXPECT_EQ(es->protocolAccessUpdated(QStringLiteral("RDP")), "Acceso RDP actualizado.");
    // The row limit notice is itself a finished catalogue sentence, handed in as the last
    // argument.
    EXPECT_EQ(es->resultSummaryWithAffected(3, QStringLiteral("2"), 15, es->rowLimitReached(100)),
              "3 filas • 2 afectadas • 15 ms • Se alcanzó el límite de filas 100");
    EXPECT_EQ(es->exportedRows(1), "1 fila exportada");
    EXPECT_EQ(es->exportedRows(0), "0 filas exportadas");
    EXPECT_EQ(es->tarvexVersionReady(QStringLiteral("2.4.0")), "Tarvex v2.4.0 está listo.");
}

// French sets a no-break space before ? : ! and inside « », except where the
// texts use a plain blank (next steps, the remote desktop and monitoring questions).
TEST(FrenchCatalogue, PunctuationTakesTheBlankFrenchTypographyNeeds)
{
    const auto fr = lookupAppLocalizations(QLocale(QStringLiteral("fr_CA")));
    EXPECT_EQ(fr->localeName, "fr");
    EXPECT_EQ(fr->alreadyHaveAccount(), u"Vous avez déjà un compte\u00a0?");
    EXPECT_EQ(fr->failed(QStringLiteral("EPERM")), u"Échec\u00a0: EPERM");
    EXPECT_EQ(fr->removeMachineFromNetwork(QStringLiteral("nas")), u"Supprimer «\u00a0nas\u00a0» de votre réseau\u00a0?");
    EXPECT_EQ(fr->deletePortForward(QStringLiteral("web")), u"Supprimer la redirection de port \"web\"\u00a0?");
    EXPECT_EQ(fr->stopMonitoringHostConfirm(QStringLiteral("db-1")), "Arrêter la surveillance de db-1 ?");
    EXPECT_EQ(fr->folderPath(QStringLiteral("/tmp")), "Dossier : /tmp");
    EXPECT_EQ(fr->scheduleExportFailed(QStringLiteral("Nightly")), u"Nightly\u00a0: échec de l'exportation");
    // Unlike the failure text above, this one has its colon right after the name, with no blank.
    EXPECT_EQ(fr->scheduleExportedRows(QStringLiteral("Nightly"), 2), "Nightly: 2 lignes exportées");
}

TEST(FrenchCatalogue, ArgumentsAndCountsSitWhereFrenchNeedsThem)
{
    const auto fr = lookupAppLocalizations(QLocale(QLocale::French));
    EXPECT_EQ(fr->historyDataTitle(QStringLiteral("db-1")), "Données d’historique de db-1");
    EXPECT_EQ(fr->hostAccessRevoked(QStringLiteral("web-1")), "Accès web-1 révoqué.");
    EXPECT_EQ(fr->savedNamedQuery(QStringLiteral("Top")), "\"Top\" enregistré");
    EXPECT_EQ(fr->transactionInProgress(QStringLiteral("Validation")), "Transaction Validation…");
    EXPECT_EQ(fr->runningPlan(QStringLiteral("SET key")), "Exécution du plan");
    EXPECT_EQ(fr->objectName(QStringLiteral("vue")), "Nom vue");
    // Only the first count is a number and picks the ending: 1 gives "ligne renvoyée". The second
    // comes as text, so "affectées" stays plural whatever it says.
    EXPECT_EQ(fr->returnedRowsAffected(1, QStringLiteral("0")), "1 ligne renvoyée; 0 affectées.");
    // French grammar puts 0 with the singular, but the exact zero form is used first and is worded
    // in the plural.
    EXPECT_EQ(fr->returnedRowsAffected(0, QStringLiteral("0")), "0 lignes renvoyées; 0 affectées.");
    EXPECT_EQ(fr->exportedRows(3), "3 lignes exportées");
}
