/*
 * Sets the texts in the current language and masks both inputs; the forms call it again from their
 * locale callbacks.
 */
#include "features/account/new_password_inputs.h"

#include "l10n/localization_scope.h"
#include "ui/labeled_input.h"

void setUpNewPasswordInputs(LabeledInput &password, LabeledInput &confirmation)
{
    password.setLabel(l10n().newPassword());
    password.setHint(l10n().enterNewPassword());
    confirmation.setLabel(l10n().confirmPassword());
    confirmation.setHint(l10n().confirmNewPassword());
    password.makeSecret();
    confirmation.makeSecret();
}
