#pragma once

class LabeledInput;

// Labels, hints and masking of a new password and its confirmation.
void setUpNewPasswordInputs(LabeledInput &password, LabeledInput &confirmation);
