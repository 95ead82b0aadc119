/*
 * Follows the sign-in screen through its flows and checks the requests it sends, the errors it
 * shows and the state it keeps between steps. Two plain tests call static helpers for e-mail
 * addresses and SSO errors; the others run on the fixture, where a click or Enter sends a request,
 * waitUntil() waits for the outcome and the recorded body is compared. Counting the recorded
 * requests shows which checks stay on the client. The last test saves a picture of most forms in
 * both themes.
 */
#include "login_screen_fixture.h"

#include "core/errors.h"

namespace {

TEST(LoginScreenEmailCheck, AcceptsOnlyAnAddressWithADottedDomain)
{
    const QList<QPair<QString, bool>> cases = {
        {QStringLiteral("ada@example.com"), true},
        {QStringLiteral("  ada@example.com "), true},
        {QStringLiteral("a@b.c"), true},
        {QStringLiteral("ada@example"), false},
        {QStringLiteral("ada@.com"), false},
        {QStringLiteral("ada@example."), false},
        {QStringLiteral("@example.com"), false},
        {QStringLiteral("ada@@example.com"), false},
        {QStringLiteral("a da@example.com"), false},
        {QStringLiteral(""), false},
    };
    for (const auto &[email, valid] : cases)
        EXPECT_EQ(LoginScreen::emailLooksValid(email), valid) << email.toStdString();
}

TEST(LoginScreenSsoError, ExplainsTheMoveToCompanySso)
{
    const auto shown = [](const QString &message) { return SsoForm::friendlySsoError(AppError(message)); };
    EXPECT_EQ(shown(QStringLiteral("SSO_CONVERSION_REQUIRED: confirm first")),
              QStringLiteral("Sign in to your existing account first, then confirm the move to company SSO inside "
                             "Tarvex."));
    // Compares two other messages with each other: the cancelled-plan sentence and the lower-case
    // code have to give the same explanation.
    EXPECT_EQ(shown(QStringLiteral("Your personal plan will be canceled")), shown(QStringLiteral("sso_conversion_required")));
    // The "Exception: " in front is cut off; a message with no explanation of its own is otherwise
    // shown as it came.
    EXPECT_EQ(shown(QStringLiteral("Exception: SSO is not set up for this domain")),
              QStringLiteral("SSO is not set up for this domain"));
    // The error's type decides here: its own text, "Connection refused", does not reach the user.
    EXPECT_EQ(SsoForm::friendlySsoError(NetworkError(QStringLiteral("Connection refused"))), l10n().cannotReachCloud());
}

TEST_F(LoginScreenTest, RegistrationChecksStayLocal)
{
    screen->switchMode(LoginMode::Register);
    struct Case {
        QString name, email, password, error;
    };
    // Each case breaks one field and keeps the other two valid, so the expected error can only
    // come from that field. The blank name is two spaces, and "12345" is one character short of
    // the six required.
    const QList<Case> cases = {
        {QStringLiteral("Ada"), QStringLiteral("ada@example"), QStringLiteral("secret1"), l10n().pleaseEnterValidEmail()},
        {QStringLiteral("  "), QStringLiteral("ada@example.com"), QStringLiteral("secret1"), l10n().pleaseEnterName()},
        {QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("12345"), l10n().passwordMin6()},
    };
    for (const Case &c : cases) {
        signIn().nameInput()->setText(c.name);
        signIn().emailInput()->setText(c.email);
        signIn().passwordInput()->setText(c.password);
        signIn().submitButton()->click();
        ASSERT_TRUE(waitUntil([&] { return idle(); }));
        EXPECT_EQ(signIn().errorText()->text(), c.error);
    }
    // Looked at once after all the cases: none of the three refusals may have cost a request.
    EXPECT_TRUE(cloud.requests.isEmpty());
}

TEST_F(LoginScreenTest, RegistrationGoesOnToTheCodeAndVerifiesIt)
{
    replies.insert("/auth/register/request-code", {200, R"({"ok":true})"});
    screen->switchMode(LoginMode::Register);
    // The spaces around the name and the address are there to be trimmed; the recorded body below
    // must not contain them.
    signIn().nameInput()->setText(QStringLiteral(" Ada "));
    signIn().emailInput()->setText(QStringLiteral(" ada@example.com "));
    signIn().passwordInput()->setText(QStringLiteral("secret1"));
    pressKey(signIn().passwordInput()->edit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return screen->mode() == LoginMode::RegisterVerify; }));
    // Kept as a copy, because the resend further down has to send exactly the same body.
    const QJsonObject request = bodyOf(cloud.requests.last());
    EXPECT_EQ(request.value(QStringLiteral("name")).toString(), QStringLiteral("Ada"));
    EXPECT_EQ(request.value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.com"));
    // The code step belongs to registering, so the subtitle of the register form stays.
    EXPECT_EQ(screen->subtitle(), l10n().createYourAccount());

    RegisterCodeForm &form = *screen->registerCodeForm();
    processEvents();
    EXPECT_TRUE(form.codeRow()->box(0)->hasFocus());
    // The verify button answers an incomplete code itself.
    form.codeRow()->fill(QStringLiteral("123"));
    // The button can be pressed with three digits and answers with an error, unlike the two-factor
    // form, where Verify stays disabled until the code is full.
    form.verifyButton()->click();
    processEvents();
    EXPECT_EQ(form.errorText()->text(), l10n().enterSixDigitCode());
    // Still just the request for the code: the incomplete one was never sent.
    EXPECT_EQ(cloud.requests.size(), 1);

    // A fresh code is asked for with the first values, unchecked again.
    form.resendLink()->click();
    // The count is checked along with idle(), which could otherwise be true before the second
    // request has reached the responder.
    ASSERT_TRUE(waitUntil([&] { return cloud.requests.size() == 2 && idle(); }));
    EXPECT_EQ(bodyOf(cloud.requests.last()), request);
    // The digits typed so far belong to the earlier code, so a resend empties the boxes.
    EXPECT_EQ(form.codeRow()->code(), QString());

    replies.insert("/auth/register", {201, userReply()});
    form.codeRow()->fill(QStringLiteral("654321"));
    pressKey(form.codeRow()->box(5), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return container->authProvider().state().user.has_value(); }));
    QJsonObject registration;
    // The registration is searched for by its path because a completed sign-in may be followed by
    // other requests, and then last() would be the wrong one. The target is the raw one, with
    // "/api" in front.
    for (const auto &sent : cloud.requests) {
        if (sent.target == "/api/auth/register")
            registration = bodyOf(sent);
    }
    EXPECT_EQ(registration.value(QStringLiteral("verificationCode")).toString(), QStringLiteral("654321"));
    // The password was typed on the first form and has to be carried along to this last request.
    EXPECT_EQ(registration.value(QStringLiteral("password")).toString(), QStringLiteral("secret1"));
}

TEST_F(LoginScreenTest, CloudRefusalIsShownAsPlainText)
{
    // The tags are there to show whether the message would be read as rich text.
    replies.insert("/auth/login", {401, R"({"error":"<b>Invalid</b> email or password"})"});
    signIn().emailInput()->setText(QStringLiteral("ada@example.com"));
    signIn().passwordInput()->setText(QStringLiteral("x"));
    signIn().submitButton()->click();
    // Read right after the click, before the answer is handled: this is the only moment at which
    // the waiting text and the disabled button can be seen.
    EXPECT_EQ(signIn().submitButton()->text(), l10n().pleaseWait());
    EXPECT_FALSE(signIn().submitButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(signIn().errorText()->text(), QStringLiteral("<b>Invalid</b> email or password"));
    // With Qt's automatic format a label would take the tags for markup, so a message from the
    // cloud could style itself.
    EXPECT_EQ(signIn().errorText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(signIn().submitButton()->text(), l10n().signIn());
}

TEST_F(LoginScreenTest, SecondFactorTakesACodeOrARecoveryCode)
{
    replies.insert("/auth/login", {200, R"({"requiresTwoFactor":true,"loginChallenge":"ch-1"})"});
    signIn().emailInput()->setText(QStringLiteral(" ada@example.com"));
    signIn().passwordInput()->setText(QStringLiteral("secret1"));
    signIn().submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->mode() == LoginMode::TwoFactor; }));
    // The e-mail goes out as typed.
    EXPECT_EQ(bodyOf(cloud.requests.last()).value(QStringLiteral("email")).toString(), QStringLiteral(" ada@example.com"));
    // The password is dropped as soon as the second step begins, while the challenge from the
    // reply is kept to identify this sign-in.
    EXPECT_EQ(signIn().passwordInput()->text(), QString());
    EXPECT_EQ(screen->loginChallenge(), QStringLiteral("ch-1"));

    TwoFactorForm &form = *screen->twoFactorForm();
    processEvents();
    EXPECT_TRUE(form.codeRow()->box(0)->hasFocus());
    // Five digits leave Verify disabled and the sixth enables it.
    form.codeRow()->fill(QStringLiteral("12345"));
    EXPECT_FALSE(form.verifyButton()->isEnabled());
    form.codeRow()->fill(QStringLiteral("123456"));
    EXPECT_TRUE(form.verifyButton()->isEnabled());

    // Switching to a recovery code empties both inputs, and back again.
    form.recoveryToggle()->click();
    EXPECT_TRUE(form.useRecoveryCode());
    EXPECT_EQ(form.codeRow()->code(), QString());
    // In recovery mode the button is enabled even with an empty input, as the six-digit rule
    // applies only to the code boxes.
    EXPECT_TRUE(form.verifyButton()->isEnabled());
    typeText(form.recoveryInput()->edit(), QStringLiteral("abcd-efgh"));
    // Letters turn into capitals while they are typed, so the field shows the code in the form
    // that is sent.
    EXPECT_EQ(form.recoveryInput()->text(), QStringLiteral("ABCD-EFGH"));
    // Two clicks go to the code boxes and back, so the form is in recovery mode again, now with an
    // empty input.
    form.recoveryToggle()->click();
    form.recoveryToggle()->click();
    EXPECT_EQ(form.recoveryInput()->text(), QString());

    replies.insert("/auth/2fa/recovery", {401, R"({"error":"Invalid recovery code"})"});
    form.recoveryInput()->setText(QStringLiteral(" wxyz-1234 "));
    form.verifyButton()->click();
    // Two requests are the sign-in and this recovery try. Waiting for idle() alone could end
    // before the second was sent.
    ASSERT_TRUE(waitUntil([&] { return idle() && cloud.requests.size() == 2; }));
    const QJsonObject recovery = bodyOf(cloud.requests.last());
    // setText() gives the code in small letters with spaces around it: " wxyz-1234 " has to go out
    // as "WXYZ-1234".
    EXPECT_EQ(recovery.value(QStringLiteral("recoveryCode")).toString(), QStringLiteral("WXYZ-1234"));
    EXPECT_EQ(recovery.value(QStringLiteral("loginChallenge")).toString(), QStringLiteral("ch-1"));
    EXPECT_EQ(form.errorText()->text(), QStringLiteral("Invalid recovery code"));
    // A failed try keeps the challenge for the next one.
    EXPECT_EQ(screen->loginChallenge(), QStringLiteral("ch-1"));
}

TEST_F(LoginScreenTest, PasswordResetWalksThroughItsStages)
{
    screen->switchMode(LoginMode::Forgot);
    PasswordResetForm &form = *screen->passwordResetForm();
    EXPECT_EQ(form.stage(), PasswordResetForm::Request);
    replies.insert("/auth/forgot-password", {200, R"({"ok":true})"});
    form.emailInput()->setText(QStringLiteral("ada@example.com"));
    pressKey(form.emailInput()->edit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return form.stage() == PasswordResetForm::EnterCode && idle(); }));

    replies.insert("/auth/reset-password/verify-code", {200, R"({"resetToken":"rt-9"})"});
    form.codeRow()->fill(QStringLiteral("111222"));
    form.verifyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return form.stage() == PasswordResetForm::NewPassword && idle(); }));

    // Back to Code keeps the code; checking it again returns to the new password.
    form.backToCodeLink()->click();
    // Going back changes only the stage on the client; the code is sent again when Verify is
    // pressed, which explains the second verify-code entry in the path list below.
    EXPECT_EQ(form.stage(), PasswordResetForm::EnterCode);
    EXPECT_EQ(form.codeRow()->code(), QStringLiteral("111222"));
    form.verifyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return form.stage() == PasswordResetForm::NewPassword && idle(); }));

    // Two requests for the code check and one for the e-mail came before this, so the count is
    // compared with its value here and not with zero.
    const int requestsBefore = cloud.requests.size();
    // "12345" is repeated correctly, so only its length is wrong; "123456" and "123457" are long
    // enough and differ only in the last digit.
    const QList<std::tuple<QString, QString, QString>> invalid = {
        {QStringLiteral("12345"), QStringLiteral("12345"), l10n().passwordMin6()},
        {QStringLiteral("123456"), QStringLiteral("123457"), l10n().passwordsDoNotMatch()},
    };
    for (const auto &[password, confirmation, error] : invalid) {
        form.newPasswordInput()->setText(password);
        form.confirmInput()->setText(confirmation);
        form.changeButton()->click();
        processEvents();
        EXPECT_EQ(screen->displayedError(), error);
    }
    EXPECT_EQ(cloud.requests.size(), requestsBefore);

    replies.insert("/auth/reset-password", {200, R"({"ok":true})"});
    // The new password still holds "123456" from the last invalid case, so correcting the
    // confirmation is enough to make the pair valid.
    form.confirmInput()->setText(QStringLiteral("123456"));
    pressKey(form.confirmInput()->edit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return form.stage() == PasswordResetForm::Done; }));
    const QJsonObject change = bodyOf(cloud.requests.last());
    // The token has to be the one that the code check returned, which ties the new password to the
    // verified code.
    EXPECT_EQ(change.value(QStringLiteral("token")).toString(), QStringLiteral("rt-9"));
    EXPECT_EQ(change.value(QStringLiteral("password")).toString(), QStringLiteral("123456"));
    // The full list in order: one request for the e-mail, two code checks because of the way back,
    // and one change. The two invalid tries do not appear.
    EXPECT_EQ(paths(), QList<QByteArray>({"/auth/forgot-password", "/auth/reset-password/verify-code",
                                         "/auth/reset-password/verify-code", "/auth/reset-password"}));

    form.doneButton()->click();
    EXPECT_EQ(screen->mode(), LoginMode::Login);
    screen->switchMode(LoginMode::Forgot);
    // A finished reset must not leave the form on Done: coming back starts at the e-mail again.
    EXPECT_EQ(form.stage(), PasswordResetForm::Request);
}

TEST_F(LoginScreenTest, SwitchingModesEmptiesTheInputs)
{
    screen->switchMode(LoginMode::Register);
    signIn().nameInput()->setText(QStringLiteral("Ada"));
    signIn().emailInput()->setText(QStringLiteral("ada@example.com"));
    signIn().passwordInput()->setText(QStringLiteral("secret1"));
    // Set directly, so the test shows that a switch clears the screen's error whatever caused it.
    screen->setScreenError(QStringLiteral("old"));
    // From Register this link leads to sign-in, so the switch takes the user's way and not a call
    // to switchMode().
    signIn().switchLink()->click();
    EXPECT_EQ(screen->mode(), LoginMode::Login);
    EXPECT_EQ(signIn().emailInput()->text(), QString());
    EXPECT_EQ(signIn().nameInput()->text(), QString());
    EXPECT_EQ(signIn().passwordInput()->text(), QString());
    EXPECT_EQ(screen->displayedError(), QString());
    // isVisibleTo() tells whether the field would show if the screen were shown, so the result
    // does not depend on the window. Signing in needs no name, so the field is hidden.
    EXPECT_FALSE(signIn().nameInput()->isVisibleTo(screen.get()));
}

TEST_F(LoginScreenTest, GoogleWithoutADesktopClientIdOpensNoBrowser)
{
    container->runtimeConfigProvider().applyProviderData(QJsonObject{});
    processEvents();
    // click() does nothing on a disabled button, so the lack of a browser call would then prove
    // nothing.
    ASSERT_TRUE(signIn().googleButton()->isEnabled());
    signIn().googleButton()->click();
    processEvents();
    EXPECT_EQ(signIn().errorText()->text(), l10n().googleDesktopNotConfigured());
    // The launcher records addresses instead of opening them; an empty list means that the missing
    // client id was noticed before any browser was asked for.
    EXPECT_TRUE(browser->opened.isEmpty());
}

TEST_F(LoginScreenTest, LooksFinishedInBothThemes)
{
    container->runtimeConfigProvider().applyProviderData(QJsonObject{});
    screen->resize(1000, 760);
    // Each form's widgets that matter are shown whole, and no text on the screen is clipped.
    const auto shoot = [&](const QString &name, const QList<QWidget *> &keyWidgets) {
        // The suffix goes into both the failure message and the picture's name, for example
        // "login_sign_in_light". Dark comes second, so each form is left in the dark theme.
        for (const auto &[suffix, theme] : {std::pair{QStringLiteral("_light"), buildLightTheme()},
                                            std::pair{QStringLiteral("_dark"), buildDarkTheme()}}) {
            installTheme(theme);
            // The new theme has to reach the widgets before they are measured and drawn.
            processEvents();
            for (QWidget *widget : keyWidgets)
                EXPECT_TRUE(showsWhole(screen.get(), widget)) << (name + suffix).toStdString();
            EXPECT_TRUE(showsWhole(screen.get(), screen.get())) << (name + suffix).toStdString();
            saveScreenshot(screen.get(), name + suffix);
        }
    };
    signIn().emailInput()->setText(QStringLiteral("ada@example.com"));
    shoot(QStringLiteral("login_sign_in"),
          {signIn().emailInput(), signIn().passwordInput(), signIn().submitButton(), signIn().googleButton(),
           signIn().switchLink(), signIn().forgotLink(), signIn().ssoLink()});
    screen->switchMode(LoginMode::Register);
    shoot(QStringLiteral("login_register"), {signIn().nameInput(), signIn().emailInput(), signIn().passwordInput(),
                                             signIn().submitButton(), signIn().switchLink()});

    // The code form is reached by a real registration, so it is pictured in the state a user would
    // see.
    replies.insert("/auth/register/request-code", {200, R"({"ok":true})"});
    signIn().nameInput()->setText(QStringLiteral("Ada"));
    signIn().emailInput()->setText(QStringLiteral("ada@example.com"));
    signIn().passwordInput()->setText(QStringLiteral("secret1"));
    signIn().submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->mode() == LoginMode::RegisterVerify && idle(); }));
    // Four digits are too few, so Verify adds the error line to the picture without sending
    // anything.
    screen->registerCodeForm()->codeRow()->fill(QStringLiteral("4821"));
    screen->registerCodeForm()->verifyButton()->click();
    processEvents();
    RegisterCodeForm *code = screen->registerCodeForm();
    shoot(QStringLiteral("login_code_entry"), {code->codeRow(), code->verifyButton(), code->resendLink()});

    // Opens the two-factor form directly; the picture needs no sign-in before it.
    screen->startTwoFactor(QStringLiteral("ch"));
    TwoFactorForm *twoFactor = screen->twoFactorForm();
    shoot(QStringLiteral("login_two_factor"),
          {twoFactor->codeRow(), twoFactor->recoveryToggle(), twoFactor->verifyButton()});
    screen->switchMode(LoginMode::Sso);
    shoot(QStringLiteral("login_sso"), {screen->ssoForm()->emailInput(), screen->ssoForm()->ssoButton()});
    // The width drops from 1000 to 420 while the height stays at 760, to see that the reset form
    // still shows its field and button whole in a narrow window.
    screen->resize(420, 760);
    screen->switchMode(LoginMode::Forgot);
    shoot(QStringLiteral("login_forgot_narrow"),
          {screen->passwordResetForm()->emailInput(), screen->passwordResetForm()->sendButton()});
    installTheme(buildDarkTheme());
}

} // namespace
