#include "l10n/app_localizations_ext.h"

#include <gtest/gtest.h>

// Forms where Spanish differs from English: opening question and exclamation
// marks, fixed texts that drop an argument, and arguments placed last.
TEST(SpanishCatalogue, QuestionsOpenWithInvertedMarksAndArgumentsSitWhereSpanishNeedsThem)
{
    const auto es = lookupAppLocalizations(QLocale(QStringLiteral("es_MX")));
    EXPECT_EQ(es->localeName, "es");
    EXPECT_EQ(es->deleteHostConfirm(QStringLiteral("web-1")), "¿Eliminar el host \"web-1\"?");
    EXPECT_EQ(es->confirmRunSnippet(QStringLiteral("Reiniciar")), "¿Ejecutar el fragmento «Reiniciar»?");
    EXPECT_EQ(es->passwordResetSuccessfully(), "¡Contraseña restablecida correctamente!");
    EXPECT_EQ(es->typeResetToConfirm(), "Escriba RESET para confirmar.");
    EXPECT_EQ(es->runningPlan(QStringLiteral("SET key")), "Ejecutando plan");
    EXPECT_EQ(es->hostHistoryTitle(QStringLiteral("db-1")), "Historial de db-1");
    EXPECT_EQ(es->exportDefaultName(QStringLiteral("Consulta 1")), "Exportación de Consulta 1");
    EXPECT_EQ(es->protocolAccessUpdated(QStringLiteral("RDP")), "Acceso RDP actualizado.");
    EXPECT_EQ(es->rowLimitReached(100), "• Se alcanzó el límite de filas 100");
    // The row-limit note begins with its bullet, so the summary puts the blank before it.
    EXPECT_EQ(es->resultSummaryWithAffected(3, QStringLiteral("2"), 15, es->rowLimitReached(100)),
              "3 filas • 2 afectadas • 15 ms • Se alcanzó el límite de filas 100");
    EXPECT_EQ(es->exportedRows(1), "1 fila exportada");
    EXPECT_EQ(es->exportedRows(0), "0 filas exportadas");
    EXPECT_EQ(es->tarvexVersionReady(QStringLiteral("2.4.0")), "Tarvex v2.4.0 está listo.");
}
