/*
 * Drives the sign-in screen by keyboard and checks where the focus lands, which widgets Tab
 * visits, and that texts and layout hold when the language, the theme or the window size changes.
 * The tests share the fixture's `replies` map: a reply goes in before the key or click that sends
 * the request. Requests finish later, so a step usually waits for a mode or stage together with
 * idle(), and often runs processEvents() before it looks at the focus. Tests that change the
 * language through LocalizationScope::current() put English back before they end.
 */
#include "login_screen_fixture.h"

#include "focus_walk.h"
#include "free_port.h"
#include "shown_texts.h"
#include "ui/card_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QToolButton>

namespace {

class LoginKeyboardTest : public LoginScreenTest {
protected:
    // The base constructor has already run reopen(), so the screen exists here. A later reopen()
    // builds a new screen that does not get this size; a test that depends on the size must set it
    // again.
    LoginKeyboardTest() { screen->resize(1000, 860); }

    // Goes to a mode the way the user does, then lets the form settle.
    void enter(LoginMode mode)
    {
        // Leaving Register for Login empties the inputs, so tests fill in fields after enter(),
        // not before it.
        screen->switchMode(mode);
        processEvents();
    }

    void typeInto(QWidget *widget, const QString &text)
    {
        // typeKeys() takes no target, so the field needs the focus before the first key.
        widget->setFocus();
        typeKeys(text);
    }

    // Both are looked up through `screen` on each call, so they stay right after reopen() has
    // replaced it. A reference kept across a reopen() would belong to the old screen.
    PasswordResetForm &reset() const { return *screen->passwordResetForm(); }
    TwoFactorForm &twoFactor() const { return *screen->twoFactorForm(); }
};

TEST_F(LoginKeyboardTest, FocusStartsInEachFormsFirstField)
{
    EXPECT_EQ(focused(), signIn().emailInput()->edit()) << "on arrival";
    // Login comes last so that it is reached by a real switch from SSO, not just by the arrival
    // checked above. Register and Login share one form and differ in the field that comes first:
    // the name when registering, the e-mail when signing in.
    const QList<std::pair<LoginMode, QWidget *>> cases = {
        {LoginMode::Register, signIn().nameInput()->edit()},
        {LoginMode::Forgot, reset().emailInput()->edit()},
        {LoginMode::Sso, screen->ssoForm()->emailInput()->edit()},
        {LoginMode::Login, signIn().emailInput()->edit()},
    };
    for (const auto &[mode, field] : cases) {
        enter(mode);
        EXPECT_EQ(focused(), field) << int(mode);
    }
    // The links lead there by keyboard too.
    enter(LoginMode::Login);
    signIn().forgotLink()->setFocus();
    // Space presses a focused button, so this goes through the link's own click handling instead
    // of switchMode().
    QTest::keyClick(signIn().forgotLink(), Qt::Key_Space);
    EXPECT_EQ(focused(), reset().emailInput()->edit());
}

TEST_F(LoginKeyboardTest, EnterSubmitsEveryForm)
{
    // Asking for a second factor makes the sign-in end in TwoFactor mode without a user, so the
    // same screen can go on to the other forms.
    replies.insert("/auth/login", {200, R"({"requiresTwoFactor":true,"loginChallenge":"ch-1"})"});
    typeInto(signIn().emailInput()->edit(), QStringLiteral("ada@example.com"));
    // Tab has to lead from the e-mail straight to the password, or the next text lands in the
    // wrong field.
    QTest::keyClick(focused(), Qt::Key_Tab);
    typeKeys(QStringLiteral("secret1"));
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return screen->mode() == LoginMode::TwoFactor && idle(); }));

    // Six digits and Enter verify the second factor; the focus waits in the first box.
    processEvents();
    EXPECT_EQ(focused(), twoFactor().codeRow()->box(0));
    // The refusal keeps the user signed out, so the test can still visit the reset and register
    // forms.
    replies.insert("/auth/2fa", {400, R"({"error":"Invalid code"})"});
    typeKeys(QStringLiteral("123456"));
    QTest::keyClick(focused(), Qt::Key_Return);
    // idle() alone would be true at once if Enter had sent nothing. Asking for the path as well
    // proves that a request reached the responder.
    ASSERT_TRUE(waitUntil([&] { return idle() && paths().contains("/auth/2fa"); }));

    enter(LoginMode::Forgot);
    replies.insert("/auth/forgot-password", {200, R"({"ok":true})"});
    // No field is focused by hand here: the text only arrives if entering the form has put the
    // focus in its e-mail field.
    typeKeys(QStringLiteral("ada@example.com"));
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return reset().stage() == PasswordResetForm::EnterCode && idle(); }));
    processEvents();
    EXPECT_EQ(focused(), reset().codeRow()->box(0));
    replies.insert("/auth/reset-password/verify-code", {200, R"({"resetToken":"rt-1"})"});
    typeKeys(QStringLiteral("111222"));
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return reset().stage() == PasswordResetForm::NewPassword && idle(); }));
    EXPECT_EQ(focused(), reset().newPasswordInput()->edit());

    enter(LoginMode::Register);
    replies.insert("/auth/register/request-code", {200, R"({"ok":true})"});
    // The three fields are filled in Tab order: name, e-mail, password. Enter then submits from
    // the last one.
    typeKeys(QStringLiteral("Ada"));
    QTest::keyClick(focused(), Qt::Key_Tab);
    typeKeys(QStringLiteral("ada@example.com"));
    QTest::keyClick(focused(), Qt::Key_Tab);
    typeKeys(QStringLiteral("secret1"));
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return screen->mode() == LoginMode::RegisterVerify && idle(); }));
    processEvents();
    // Replies match the whole path, so this entry and the one for "/auth/register/request-code" do
    // not get in each other's way.
    replies.insert("/auth/register", {201, userReply()});
    typeKeys(QStringLiteral("654321"));
    QTest::keyClick(focused(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return container->authProvider().state().user.has_value(); }));
}

// A busy form disables its button; the focus stays where the user was instead of
// falling onto the next control, and is back there when the answer came.
TEST_F(LoginKeyboardTest, FailedSubmitKeepsTheFocusWhereTheUserWas)
{
    replies.insert("/auth/login", {401, R"({"error":"Invalid email or password"})"});
    struct Case {
        const char *name;
        std::function<QWidget *()> submitFrom;
        Qt::Key key;
    };
    // Each start widget is fetched by a function, so it is looked up after enter() and the
    // setText() calls, once the form is ready.
    const QList<Case> cases = {
        {"Enter in the password", [&] { return signIn().passwordInput()->edit(); }, Qt::Key_Return},
        {"Space on the button", [&] { return static_cast<QWidget *>(signIn().submitButton()); }, Qt::Key_Space},
    };
    for (const Case &c : cases) {
        enter(LoginMode::Login);
        signIn().emailInput()->setText(QStringLiteral("ada@example.com"));
        signIn().passwordInput()->setText(QStringLiteral("wrong"));
        QWidget *start = c.submitFrom();
        start->setFocus();
        QTest::keyClick(start, c.key);
        // The answer has not been handled yet. Without this check the focus test below could pass
        // on a form that had never been busy.
        ASSERT_TRUE(screen->busy()) << c.name;
        // While the button is disabled the focus may be nowhere, on the start widget or on the
        // screen itself. Any other widget means that it moved on to a neighbour.
        EXPECT_TRUE(!focused() || focused() == start || focused() == screen.get())
            << c.name << ": " << describe(focused()).toStdString();
        ASSERT_TRUE(waitUntil([&] { return idle(); })) << c.name;
        EXPECT_EQ(signIn().errorText()->text(), QStringLiteral("Invalid email or password")) << c.name;
        // After the answer only the start widget will do; the looser choice above is just for the
        // busy time.
        EXPECT_EQ(focused(), start) << c.name << ": " << describe(focused()).toStdString();
    }

    // The code boxes are disabled while the code is checked: the focus comes back to them.
    replies.insert("/auth/login", {200, R"({"requiresTwoFactor":true,"loginChallenge":"ch-1"})"});
    replies.insert("/auth/2fa", {400, R"({"error":"Invalid code"})"});
    // This submits what the last case left in the form; only the replies have changed, so the same
    // click now leads to the second factor.
    signIn().submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->mode() == LoginMode::TwoFactor && idle(); }));
    processEvents();
    typeKeys(QStringLiteral("123456"));
    QTest::keyClick(focused(), Qt::Key_Return);
    EXPECT_TRUE(!focused() || focused() == screen.get()) << describe(focused()).toStdString();
    // The error text is part of the condition, so a screen that is idle because nothing was sent
    // does not end the wait.
    ASSERT_TRUE(waitUntil([&] { return idle() && !twoFactor().errorText()->text().isEmpty(); }));
    // Boxes count from 0, so box 5 is the sixth one, where the last digit was typed and Enter was
    // pressed.
    EXPECT_EQ(focused(), twoFactor().codeRow()->box(5));

    // Editing the code takes the error away.
    QTest::keyClick(focused(), Qt::Key_Backspace);
    // Backspace in the last box takes only its own digit: "123456" becomes "12345".
    EXPECT_EQ(twoFactor().codeRow()->code(), QStringLiteral("12345"));
    EXPECT_EQ(screen->displayedError(), QString());
    EXPECT_FALSE(twoFactor().errorText()->isVisibleTo(screen.get()));
}

TEST_F(LoginKeyboardTest, TabFollowsTheVisualOrderOnEveryForm)
{
    container->runtimeConfigProvider().applyProviderData(QJsonObject{});
    // `open` brings the form up in the state to be walked; `mustVisit` is called after it and
    // names a widget that the Tab cycle has to contain.
    struct Case {
        const char *name;
        std::function<void()> open;
        std::function<QWidget *()> mustVisit;
    };
    const QList<Case> cases = {
        {"sign in", [&] { enter(LoginMode::Login); }, [&] { return signIn().passwordInput()->edit(); }},
        {"register", [&] { enter(LoginMode::Register); }, [&] { return signIn().switchLink(); }},
        {"sso", [&] { enter(LoginMode::Sso); }, [&] { return screen->ssoForm()->ssoButton(); }},
        {"forgot", [&] { enter(LoginMode::Forgot); }, [&] { return reset().sendButton(); }},
        {"two factor",
         [&] {
             screen->startTwoFactor(QStringLiteral("ch"));
             processEvents();
             // Verify is enabled only with all six digits, and a disabled button is no Tab stop.
             // The full code puts it into the walk; focusFirst() then returns the focus to the
             // first box.
             twoFactor().codeRow()->fill(QStringLiteral("123456"));
             twoFactor().codeRow()->focusFirst();
         },
         [&] { return twoFactor().recoveryToggle(); }},
        {"new password",
         [&] {
             // The new-password stage opens only after a code was sent and accepted, so this case
             // walks through both requests first.
             replies.insert("/auth/forgot-password", {200, R"({"ok":true})"});
             replies.insert("/auth/reset-password/verify-code", {200, R"({"resetToken":"rt-1"})"});
             enter(LoginMode::Forgot);
             reset().emailInput()->setText(QStringLiteral("ada@example.com"));
             reset().sendButton()->click();
             waitUntil([&] { return reset().stage() == PasswordResetForm::EnterCode && idle(); });
             reset().codeRow()->fill(QStringLiteral("111222"));
             reset().verifyButton()->click();
             waitUntil([&] { return reset().stage() == PasswordResetForm::NewPassword && idle(); });
         },
         [&] { return reset().confirmInput()->edit(); }},
    };
    for (const Case &c : cases) {
        c.open();
        processEvents();
        const QList<QWidget *> cycle = tabCycle();
        // With two widgets there is always one step down and one step back up, so the order check
        // below would prove nothing. It takes at least three.
        ASSERT_GT(cycle.size(), 2) << c.name;
        EXPECT_TRUE(cycle.contains(c.mustVisit())) << c.name;
        // Reading order all the way round, with one jump back to the top.
        EXPECT_EQ(stepsAgainstReadingOrder(cycle, screen.get()), 1) << c.name << ": " << describeCycle(cycle);
        for (QWidget *widget : cycle) {
            // isAncestorOf() is false for the screen itself, so this also fails if the bare screen
            // turns up as a Tab stop.
            EXPECT_TRUE(screen->isAncestorOf(widget)) << c.name << ": " << describeCycle(cycle);
            EXPECT_NE(widget->objectName(), QStringLiteral("revealPassword")) << c.name << ": the eye is no Tab stop";
        }
    }
}

// No label on these forms is a keyboard mnemonic: "&" shows as it stands.
TEST_F(LoginKeyboardTest, AmpersandsInLabelsAreShownNotMnemonics)
{
    screen->startTwoFactor(QStringLiteral("ch"));
    twoFactor().codeRow()->fill(QStringLiteral("123456"));
    // In a button text "&&" stands for one visible "&" and makes no mnemonic; a single "&" would
    // turn the character after it into a shortcut.
    EXPECT_EQ(twoFactor().verifyButton()->text(), QStringLiteral("Verify && Sign In"));
    for (const LoginMode mode : {LoginMode::Login, LoginMode::Register, LoginMode::Forgot, LoginMode::Sso,
                                 LoginMode::RegisterVerify, LoginMode::TwoFactor}) {
        // These two forms normally open because of a reply from the cloud, not through a link, so
        // they have calls of their own.
        if (mode == LoginMode::TwoFactor)
            screen->startTwoFactor(QStringLiteral("ch"));
        else if (mode == LoginMode::RegisterVerify)
            screen->continueIn(mode);
        else
            enter(mode);
        // Qt sets a button's shortcut from an "&" in its text, so an empty shortcut shows that no
        // mnemonic was made. findChildren() also returns the buttons of hidden forms.
        for (QAbstractButton *button : screen->findChildren<QAbstractButton *>())
            EXPECT_TRUE(button->shortcut().isEmpty()) << describe(button).toStdString();
        for (QLabel *label : screen->findChildren<QLabel *>()) {
            // QLabel reads "&" as a mnemonic only when it has a buddy; other labels show the sign
            // as it is and need no check.
            if (label->buddy()) {
                EXPECT_TRUE(QKeySequence::mnemonic(label->text()).isEmpty()) << label->text().toStdString();
            }
        }
    }
}

// Every text of the two-factor and SSO forms comes from the chosen language.
TEST_F(LoginKeyboardTest, GermanTwoFactorAndSsoFormsShowNoEnglish)
{
    // Runs the same steps for each language, so the two sets cover the same states of the forms.
    // It reads the fixture's current screen and can therefore be called again after reopen().
    const auto formTexts = [&] {
        QSet<QString> texts;
        screen->startTwoFactor(QStringLiteral("ch"));
        texts += shownTexts(&twoFactor());
        twoFactor().recoveryToggle()->click();
        twoFactor().verifyButton()->click(); // its error line too
        texts += shownTexts(&twoFactor());
        enter(LoginMode::Sso);
        texts += shownTexts(screen->ssoForm());
        texts.insert(screen->subtitle());
        screen->startTwoFactor(QString());
        twoFactor().codeRow()->fill(QStringLiteral("123456"));
        twoFactor().verifyButton()->click();
        texts += shownTexts(&twoFactor());
        texts.insert(screen->subtitle());
        return texts;
    };
    const QSet<QString> english = formTexts();
    LocalizationScope::current().setLocale(QLocale(QLocale::German));
    // The new screen is built after the language was set, so this covers forms made in German;
    // EveryFormFollowsALanguageSwitch covers forms that are already showing.
    reopen();
    const QSet<QString> german = formTexts();
    LocalizationScope::current().setLocale(QLocale(QLocale::English));
    // These texts read the same in both languages and would otherwise count as untranslated.
    const QSet<QString> sameInEveryLanguage = {QStringLiteral("XXXX-XXXX-XXXX"), QStringLiteral("Tarvex"),
                                               QStringLiteral("name@example.com")};
    // The loop below passes on an empty set, so at least nine different texts must have been
    // collected first.
    EXPECT_GT(german.size(), 8);
    for (const QString &text : german) {
        if (!sameInEveryLanguage.contains(text)) {
            EXPECT_FALSE(english.contains(text)) << text.toStdString();
        }
    }
}

// Switched to another language while it shows, every form reads as one built in it.
TEST_F(LoginKeyboardTest, EveryFormFollowsALanguageSwitch)
{
    const QSet<QString> english = shownTexts(screen.get());
    // A named object that lives to the end of the test, so the screen that reopen() builds below
    // is made under the same switch.
    const LanguageSwitch german(QLocale(QLocale::German));
    const QSet<QString> switched = shownTexts(screen.get());
    reopen();
    EXPECT_EQ(switched, shownTexts(screen.get()));
    // If the switch changed nothing, both screens would be English and still equal. This line
    // rules that out.
    EXPECT_NE(switched, english);
}

TEST_F(LoginKeyboardTest, UnreachableCloudShowsTheCataloguesText)
{
    AppDependencies dependencies;
    // Nobody listens there: a port from the kernel's ephemeral range could be taken meanwhile
    // by another test's connection or server.
    dependencies.apiUrl = QStringLiteral("http://127.0.0.1:%1/api").arg(freePort());
    dependencies.preferences = std::make_unique<MemoryPreferenceStore>();
    dependencies.secureStore = std::make_unique<MemorySecureStore>();
    // Declared before the screen that uses it, so the screen is destroyed first. The local
    // `screen` hides the fixture's member of that name.
    AppContainer offline(std::move(dependencies));
    LoginScreen screen(loginScreenDependencies(offline));
    screen.signInForm()->emailInput()->setText(QStringLiteral("ada@example.com"));
    screen.signInForm()->passwordInput()->setText(QStringLiteral("secret1"));
    screen.signInForm()->submitButton()->click();
    // idle() would ask the fixture's screen, which is not the one submitting here.
    ASSERT_TRUE(waitUntil([&] { return !screen.busy(); }));
    EXPECT_EQ(screen.displayedError(), l10n().cannotReachCloud());
}

TEST_F(LoginKeyboardTest, SignInFormKeepsTheAddressOfTheLastSignInAndReset)
{
    replies.insert("/auth/forgot-password", {200, R"({"ok":true})"});
    replies.insert("/auth/reset-password/verify-code", {200, R"({"resetToken":"rt-1"})"});
    replies.insert("/auth/reset-password", {200, R"({"ok":true})"});
    enter(LoginMode::Forgot);
    reset().emailInput()->setText(QStringLiteral("grace@example.com"));
    reset().sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return reset().stage() == PasswordResetForm::EnterCode && idle(); }));
    reset().codeRow()->fill(QStringLiteral("111222"));
    reset().verifyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return reset().stage() == PasswordResetForm::NewPassword && idle(); }));
    reset().newPasswordInput()->setText(QStringLiteral("secret2"));
    reset().confirmInput()->setText(QStringLiteral("secret2"));
    reset().changeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return reset().stage() == PasswordResetForm::Done; }));
    EXPECT_EQ(focused(), static_cast<QWidget *>(reset().doneButton()));
    QTest::keyClick(focused(), Qt::Key_Space);
    EXPECT_EQ(signIn().emailInput()->text(), QStringLiteral("grace@example.com"));
    // The address is already filled in, so the focus goes to the field that is still empty.
    EXPECT_EQ(focused(), signIn().passwordInput()->edit());

    // A signed-in account's address waits on the next screen, after its sign-out.
    replies.insert("/auth/login", {200, userReply()});
    signIn().passwordInput()->setText(QStringLiteral("secret2"));
    signIn().submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return container->authProvider().state().user.has_value(); }));
    reopen();
    // The form was submitted with grace's address, but userReply() names ada. The new screen
    // therefore shows the address of the account the cloud returned, not the typed one.
    EXPECT_EQ(signIn().emailInput()->text(), QStringLiteral("ada@example.com"));
}

// An error line, or another line of the same form, never moves the card; a scroll
// bar never shifts it sideways.
TEST_F(LoginKeyboardTest, CardStaysWhereItIs)
{
    // Measured in the screen's coordinates, so moving the window itself makes no difference. The
    // e-mail field stands for the whole card.
    const auto top = [&] { return signIn().emailInput()->mapTo(screen.get(), QPoint(0, 0)); };
    processEvents();
    const QPoint before = top();
    signIn().submitButton()->click();
    processEvents();
    // Without a visible error line the comparison below would hold for no reason.
    ASSERT_TRUE(signIn().errorText()->isVisible());
    EXPECT_EQ(top(), before);

    auto *page = screen->findChild<CardPage *>();
    ASSERT_NE(page, nullptr);
    const int left = page->card()->mapTo(screen.get(), QPoint(0, 0)).x();
    // Only the height shrinks, so a change in x can come only from the scroll bar. That is also
    // why x alone is compared: the card may move up or down.
    screen->resize(1000, 420);
    processEvents();
    ASSERT_TRUE(page->verticalScrollBar()->isVisible());
    EXPECT_EQ(page->card()->mapTo(screen.get(), QPoint(0, 0)).x(), left);
}

TEST_F(LoginKeyboardTest, GermanSignInFitsA800By600WindowWithoutScrolling)
{
    container->runtimeConfigProvider().applyProviderData(QJsonObject{});
    LocalizationScope::current().setLocale(QLocale(QLocale::German));
    // Light runs first, then dark, so the dark theme is the one still installed when the test
    // ends.
    for (const bool dark : {false, true}) {
        installTheme(dark ? buildDarkTheme() : buildLightTheme());
        reopen();
        // Each reopen() makes a new screen, so the size has to be set inside the loop.
        screen->resize(800, 600);
        for (const LoginMode mode : {LoginMode::Login, LoginMode::Register}) {
            screen->switchMode(mode);
            processEvents();
            // The scroll bar's maximum is how far the page can scroll; 0 means that the whole card
            // fits.
            EXPECT_EQ(screen->findChild<CardPage *>()->verticalScrollBar()->maximum(), 0) << int(mode) << dark;
            saveScreenshot(screen.get(), QStringLiteral("login_de_800x600_%1_%2").arg(int(mode)).arg(dark ? "dark" : "light"));
        }
    }
    // The language outlives the screen. The checks above are EXPECTs, so a failing one does not
    // skip this line.
    LocalizationScope::current().setLocale(QLocale(QLocale::English));
}

} // namespace
