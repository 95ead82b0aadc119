#include "emulator/ghostty_bindings.h"
#include "emulator/native_library.h"
#include "l10n/localization_scope.h"
#include "shown_failure.h"

#include <functional>
#include <gtest/gtest.h>

// What the user reads when the terminal engine fails, in German: the sentence, then the
// library's own words (the missing function, the call and its result).
TEST(EmulatorFailureText, EngineFailuresReadInGerman)
{
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    struct Case {
        const char *name;
        std::function<void()> run;
        QString shown;
    };
    const QList<Case> cases{
        {"a function the library lacks", [] { NativeLibrary::resolve("tarvex_vt_no_such_function"); },
         QStringLiteral("Die Terminalbibliothek ist unvollständig. (tarvex_vt_no_such_function)")},
        {"a call that failed", [] { ghosttyCheckResult(GHOSTTY_OUT_OF_MEMORY, "ghostty_terminal_new"); },
         QStringLiteral("Die Terminal-Engine ist fehlgeschlagen. (ghostty_terminal_new: GhosttyResult.GHOSTTY_OUT_OF_MEMORY)")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shownFailure(c.run), c.shown) << c.name;
}
