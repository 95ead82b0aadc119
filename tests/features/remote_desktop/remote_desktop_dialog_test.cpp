/*
 * Drives the dialog for adding and editing remote desktop hosts through its own widgets and checks
 * the texts, button states and cloud requests that follow. The fixture swaps the RDP and SSH
 * sign-ins of the test service for coroutines that record each request and answer from settings
 * the test can change. A case usually opens a dialog, fills the fields, runs the connection test
 * until its button is enabled again, and then reads the status and the Save button. Saved hosts go
 * through the fake cloud with credentials sealed by the fixture's vault.
 */
#include "features/forwarding/forwarding_lists.h"
#include "features/remote_desktop/remote_desktop_companion_service.h"
#include "features/remote_desktop/remote_desktop_lists.h"
#include "dialog_helpers.h"
#include "sealed_host.h"
#include "features/remote_desktop/rdp_authentication.h"
#include "features/remote_desktop/rdp_certificate_question.h"
#include "features/remote_desktop/remote_desktop_dialog.h"
#include "features/remote_desktop/remote_desktop_test_service.h"
#include "features/remote_desktop/remote_desktop_test_status.h"
#include "l10n/localization_scope.h"
#include "ui/form_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <qcoro/qcorotimer.h>
#include <gtest/gtest.h>

namespace {

// The tests' stand-ins for FreeRDP and SSH sign in as the real ones do: asynchronously.
struct RemoteDesktopDialogTest : HostsWidgetTest {
    // The same service object goes into each dialog that open() makes, so replacing its two
    // sign-in functions here reaches all of them.
    RemoteDesktopTestService &tests = f.container->features().object<RemoteDesktopTestService>();
    // Requests in the order they were made. A test reads last() for its latest run, or compares
    // sizes to show that nothing ran.
    QList<RdpAuthenticationRequest> rdpRuns;
    QList<SshProvisioningRequest> sshRuns;
    bool rdpAccepts = true;
    RdpAuthenticationOutcome rdpOutcome;
    int rdpDelayMs = 0;

    RemoteDesktopDialogTest()
    {
        // The request is a by-value parameter, so the coroutine keeps its own copy across the
        // suspension. The lambda is stored in the service, which keeps the captured fixture
        // pointer usable after the co_await.
        tests.rdpAuthenticate = [this](RdpAuthenticationRequest request,
                                       RdpCertificateAsk) -> QCoro::Task<RdpAuthenticationOutcome> {
            rdpRuns.append(request);
            // Suspending even for 0 ms returns control to the dialog first, so the test sees the
            // running state as it would with a real server.
            co_await QCoro::sleepFor(std::chrono::milliseconds(rdpDelayMs));
            // The failure travels as an exception, and its text is what the dialog appends to its
            // own advice in the status line.
            if (!rdpAccepts)
                throw StateError("ERRCONNECT_LOGON_FAILURE");
            co_return rdpOutcome;
        };
        tests.sshAuthenticate = [this](SshProvisioningRequest request, HostKeyPrompter) -> QCoro::Task<QString> {
            sshRuns.append(request);
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            co_return QStringLiteral("Linux sudo and RDP provisioning tools are ready.");
        };
    }

    // Leaving out the host opens the dialog for a new entry; passing one opens it for editing. The
    // dialog is a child of the fixture's window and also deletes itself when closed, so callers
    // must not keep the pointer past a close or a successful save.
    RemoteDesktopDialog *open(const QString &protocol, std::optional<RemoteDesktopHost> host = std::nullopt)
    {
        auto *dialog = new RemoteDesktopDialog({f.lists(), f.container->features().object<RemoteDesktopLists>(), f.container->features().object<ForwardingLists>().machines(), containerMonitoring(*f.container), f.container->authProvider(), f.container->vaultProvider(),
                                                f.container->sodiumCryptoProvider(), f.container->settingsProvider(),
                                                f.container->viewLayoutProvider(), f.container->knownHostsServiceProvider(),
                                                f.container->features().object<RemoteDesktopCompanionService>(),
                                                f.container->urlLauncher(), tests},
                                               protocol, std::move(host), &window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return dialog;
    }
    // Sets the four fields an RDP test requires and leaves the port alone, so a test that changed
    // the port has to put it back itself.
    void fill(RemoteDesktopDialog *dialog)
    {
        dialog->nameEdit()->setText("Win");
        dialog->hostEdit()->setText("win.lan");
        dialog->usernameEdit()->setText("admin");
        dialog->passwordEdit()->setText("pw");
    }
    // Runs one test to its end, whether it passes or fails; callers look at Save or the status for
    // the result. The end is seen by the Test button being enabled again. A failed ASSERT in here
    // only leaves this helper, not the calling test.
    void passTest(RemoteDesktopDialog *dialog)
    {
        dialog->test();
        ASSERT_TRUE(waitUntil([&] { return dialog->testButton()->isEnabled(); }));
    }
};

TEST_F(RemoteDesktopDialogTest, NewHostsStartWithTheirProtocolsDefaults)
{
    RemoteDesktopDialog *rdp = open("rdp");
    EXPECT_EQ(rdp->portEdit()->text(), "3389");
    EXPECT_EQ(rdp->securityBox()->currentText(), "negotiate");
    ASSERT_NE(rdp->ignoreCertificateBox(), nullptr);
    EXPECT_FALSE(rdp->ignoreCertificateBox()->isChecked()) << "certificates are verified unless the user says not to";
    EXPECT_FALSE(rdp->saveButton()->isEnabled());
    RemoteDesktopDialog *vnc = open("vnc");
    EXPECT_EQ(vnc->portEdit()->text(), "5900");
    EXPECT_EQ(vnc->securityBox()->currentText(), "auto");
    EXPECT_EQ(vnc->ignoreCertificateBox(), nullptr);
    // isVisibleTo() asks whether the field would show if the dialog did, so the answer does not
    // depend on the window really being on screen.
    EXPECT_FALSE(vnc->domainEdit()->isVisibleTo(vnc));
    EXPECT_EQ(vnc->passwordField()->label()->text(), "macOS / SSH password");
    EXPECT_FALSE(vnc->sshPasswordField()->isVisibleTo(vnc));
    // With vnc-auth the main password belongs to the VNC server, so the SSH account needs a field
    // of its own. With "auto" one password serves both and the second field stays hidden.
    vnc->securityBox()->setCurrentText("vnc-auth");
    EXPECT_EQ(vnc->passwordField()->label()->text(), "VNC password");
    EXPECT_TRUE(vnc->sshPasswordField()->isVisibleTo(vnc));
}

// On a short window the fields scroll at their own height instead of being squeezed, and
// the test status and the buttons stay in sight.
TEST_F(RemoteDesktopDialogTest, OnAShortWindowTheFieldsScroll)
{
    // A height of 600 leaves the dialog at most 500, which is too little for all fields at their
    // natural height.
    window.resize(1280, 600);
    RemoteDesktopDialog *dialog = open("rdp");
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    EXPECT_LE(dialog->height(), 500) << "at most the window less 100";
    // A squeezed layout would push the edit below its size hint; scrolling must leave it at least
    // that high.
    EXPECT_GE(dialog->nameEdit()->height(), dialog->nameEdit()->sizeHint().height());
    // The button sits in nested layouts, so its corner is mapped into the dialog's coordinates
    // before it is compared with the dialog's rectangle.
    const QRect save(dialog->saveButton()->mapTo(dialog, QPoint(0, 0)), dialog->saveButton()->size());
    EXPECT_TRUE(dialog->rect().contains(save));
    EXPECT_TRUE(dialog->rect().contains(QRect(dialog->testStatus()->mapTo(dialog, QPoint(0, 0)), dialog->testStatus()->size())));
}

// Focus that comes into the scrolling fields from the buttons below shows the field it lands on.
TEST_F(RemoteDesktopDialogTest, TabIntoTheScrolledFieldsShowsTheFocusedOne)
{
    window.resize(1280, 600);
    RemoteDesktopDialog *dialog = open("rdp");
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    dialog->activateWindow();
    auto *scroll = dialog->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // If everything fitted, each field would be visible anyway and the checks below would pass
    // without testing any scrolling.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the fields must scroll for this case";
    // True only when the whole widget lies inside the viewport; a field cut off at an edge does
    // not count as shown.
    const auto shown = [&](QWidget *widget) {
        const QRect area(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        return scroll->viewport()->rect().contains(area);
    };
    struct Case {
        const char *name;
        QPushButton *from;
        Qt::KeyboardModifiers modifiers;
        int scrolledTo; // 0 top, 1 bottom
    };
    // Each case starts scrolled to the end away from the field that gets the focus: at the bottom
    // for Tab to the name at the top, at the top for Shift+Tab to the colours at the bottom. The
    // field is therefore out of sight until the dialog scrolls to it.
    for (const Case &c : {Case{"Tab from Test to the name", dialog->testButton(), Qt::NoModifier, 1},
                          Case{"Shift+Tab from Cancel to the colours", dialog->findChild<QPushButton *>("cancelButton"),
                               Qt::ShiftModifier, 0}}) {
        ASSERT_NE(c.from, nullptr) << c.name;
        QScrollBar *bar = scroll->verticalScrollBar();
        bar->setValue(c.scrolledTo ? bar->maximum() : 0);
        c.from->setFocus(Qt::TabFocusReason);
        QTest::keyClick(c.from, Qt::Key_Tab, c.modifiers);
        processEvents();
        QWidget *now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr) << c.name;
        // First make sure the focus really went into the scrolled content. Otherwise a button
        // outside it could have taken the focus, and its position would say nothing about
        // scrolling.
        EXPECT_TRUE(scroll->widget()->isAncestorOf(now)) << c.name;
        EXPECT_TRUE(shown(now)) << c.name << ": " << now->metaObject()->className();
    }
}

// Test is disabled while it runs, so the focus leaves it; afterwards it comes back, on Save
// when the test passed, so Space or Enter goes on from there.
TEST_F(RemoteDesktopDialogTest, AfterATestStartedByKeyboardTheFocusIsOnSaveOrTest)
{
    RemoteDesktopDialog *dialog = open("rdp");
    fill(dialog);
    dialog->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return dialog->isActiveWindow(); }));
    for (const bool accepts : {true, false}) {
        rdpAccepts = accepts;
        dialog->testButton()->setFocus(Qt::TabFocusReason);
        // A real key press is needed, because calling test() directly would not show where a
        // keyboard user ends up.
        QTest::keyClick(dialog->testButton(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return dialog->testButton()->isEnabled(); }));
        QPushButton *expected = accepts ? dialog->saveButton() : dialog->testButton();
        EXPECT_EQ(QApplication::focusWidget(), expected) << (accepts ? "passed" : "failed");
    }
}

// A label breaks a line without blanks anywhere, even inside a pair: the fingerprint comes
// in two lines of sixteen pairs. The answer is the button the user pressed.
TEST_F(RemoteDesktopDialogTest, TheCertificateQuestionShowsTheFingerprintInTwoLines)
{
    QStringList pairs;
    // Makes 32 different pairs, from 00, 07 and 0E up to D9, which is 31 * 7 = 217. The values
    // stay below 256, so each has exactly two digits, and a pair that was lost or swapped would
    // show in the comparison.
    for (int i = 0; i < 32; ++i)
        pairs.append(QStringLiteral("%1").arg(i * 7, 2, 16, QLatin1Char('0')).toUpper());
    const RdpCertificateAsk question = rdpCertificateQuestion(&window);
    for (const bool trust : {true, false}) {
        std::optional<bool> answer;
        // The lambda is kept in a variable because the coroutine reaches its captures through the
        // closure. A temporary closure would be gone by the time the question is answered.
        auto ask = [&]() -> QCoro::Task<> {
            QString endpoint = QStringLiteral("win:3389");
            QString fingerprint = pairs.join(':');
            // Suspends until a button of the confirmation is pressed, so ask() returns to the test
            // with the dialog open.
            const bool answered = co_await question(std::move(endpoint), std::move(fingerprint));
            answer = answered;
        };
        auto running = ask();
        QDialog *dialog = waitForChild<QDialog>(&window, "confirmDialog");
        ASSERT_NE(dialog, nullptr);
        // Without the zero-width break chances the confirmation puts between characters.
        const QString text = dialog->findChild<QLabel *>("confirmMessage")->text().remove(QChar(0x200B));
        EXPECT_TRUE(text.startsWith("The RDP certificate of win:3389 is not known yet.")) << text.toStdString();
        // The expected tail is a line break, pairs 0 to 15, a second line break, and pairs 16 to
        // 31. No colon is left hanging at the break.
        EXPECT_TRUE(text.endsWith(":\n" + pairs.mid(0, 16).join(':') + "\n" + pairs.mid(16).join(':'))) << text.toStdString();
        dialog->findChild<QPushButton *>(trust ? "confirmButton" : "cancelButton")->click();
        // The coroutine may resume only after the event loop has run, so the answer is awaited and
        // not read straight after the click.
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, trust);
    }
}

TEST_F(RemoteDesktopDialogTest, GermanStatusErrorsChecksAndCertificateQuestion)
{
    // The locale is set before the dialog opens, so the status text a new dialog starts with is
    // checked in German as well.
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    RemoteDesktopDialog *dialog = open("rdp");
    EXPECT_EQ(dialog->testStatus()->text(), "Testen Sie vor dem Speichern RDP und die SSH-Voraussetzungen. "
                                            "Speichern ist möglich, sobald jede erforderliche Prüfung bestanden ist.");
    // The other four fields are still empty, so a single test() has to report all five errors at
    // once and not stop at the first.
    dialog->portEdit()->setText("0");
    dialog->test();
    const QList<std::pair<FormField *, QString>> errors{
        {dialog->nameField(), "Ein Name ist erforderlich."},
        {dialog->hostField(), "Host/IP ist erforderlich."},
        {dialog->portField(), "Geben Sie einen gültigen Port ein."},
        {dialog->usernameField(), "Ein Benutzername ist erforderlich."},
        {dialog->passwordField(), "Ein Passwort ist erforderlich."},
    };
    for (const auto &[field, error] : errors)
        EXPECT_EQ(field->error(), error);
    RemoteDesktopDialog *vnc = open("vnc");
    // Only this security type asks for a separate SSH password, so its error text can be reached
    // only from here.
    vnc->securityBox()->setCurrentText("vnc-auth");
    vnc->test();
    EXPECT_EQ(vnc->sshPasswordField()->error(), "Für einen echten SSH-Test ist das SSH-Bereitstellungspasswort erforderlich.");

    fill(dialog);
    dialog->portEdit()->setText("3389");
    // No test has passed yet, so save() must answer with the reason in the status text instead of
    // saving.
    dialog->save();
    EXPECT_EQ(dialog->testStatus()->text(), "Testen Sie vor dem Speichern die RDP-Verbindung und die SSH-Voraussetzungen.");
    // RDP fails while SSH still succeeds, which puts a failed and a passed line into one status,
    // both in German. The text from the thrown error stays as it was.
    rdpAccepts = false;
    passTest(dialog);
    const QString status = dialog->testStatus()->text();
    EXPECT_TRUE(status.contains("RDP-Dienst: Prüfen Sie RDP-Benutzername, Passwort, Domain, Dienst und TCP-Port 3389. "
                                "ERRCONNECT_LOGON_FAILURE"))
        << status.toStdString();
    EXPECT_TRUE(status.contains("SSH-Bereitstellung: Angemeldet an win.lan:22. ")) << status.toStdString();
    // A server without NLA passes with the caveat, in the user's language too.
    rdpAccepts = true;
    const QString withoutNla = "RDP-Dienst: Der RDP-Server auf win.lan:3389 ist erreichbar, verwendet aber kein NLA; das "
                               "Passwort wird daher erst bei der Anmeldung geprüft. ";
    // The false in the outcome marks a server without NLA and brings the caveat that the password
    // is unproven. The second value decides which sentence about the certificate follows. Both
    // outcomes still count as passed, so Save is enabled.
    for (const auto &[certificate, said] : QList<std::pair<QString, QString>>{
             {"AA:BB", "Der SHA-256-Fingerabdruck seines Zertifikats ist AA:BB."},
             {"", "Er verwendet die Standard-RDP-Sicherheit, die kein Zertifikat hat."}}) {
        rdpOutcome = {false, certificate};
        passTest(dialog);
        EXPECT_TRUE(dialog->testStatus()->text().startsWith(withoutNla + said)) << dialog->testStatus()->text().toStdString();
        EXPECT_TRUE(dialog->saveButton()->isEnabled());
    }

    const RdpCertificateAsk question = rdpCertificateQuestion(&window);
    auto ask = [&]() -> QCoro::Task<> {
        QString endpoint = QStringLiteral("win:3389");
        QString fingerprint = QStringLiteral("AA:BB");
        co_await question(std::move(endpoint), std::move(fingerprint));
    };
    // The task is held in a variable while the question is open; the Cancel click further down
    // answers it.
    auto running = ask();
    QDialog *confirm = waitForChild<QDialog>(&window, "confirmDialog");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->findChild<QLabel *>("confirmMessage")->text().remove(QChar(0x200B)),
              "Das RDP-Zertifikat von win:3389 ist noch nicht bekannt. Vertrauen Sie ihm nur, wenn sein "
              "SHA-256-Fingerabdruck mit dem des Servers übereinstimmt:\nAA:BB");
    EXPECT_EQ(confirm->findChild<QPushButton *>("confirmButton")->text(), "Vertrauen");
    confirm->findChild<QPushButton *>("cancelButton")->click();
    // Lets the coroutine finish here, while the locals it refers to still exist.
    processEvents();
}

TEST_F(RemoteDesktopDialogTest, SaveNeedsAPassingTestOfWhatIsOnScreen)
{
    RemoteDesktopDialog *dialog = open("rdp");
    fill(dialog);
    passTest(dialog);
    ASSERT_TRUE(dialog->saveButton()->isEnabled()) << dialog->testStatus()->text().toStdString();
    EXPECT_EQ(rdpRuns.last().host, "win.lan");
    EXPECT_EQ(sshRuns.last().port, 22);
    // Outside vnc-auth there is no second password field in use, so the SSH request must carry the
    // main password.
    EXPECT_EQ(sshRuns.last().password, "pw") << "one password serves both outside vnc-auth";
    // The name is not part of either sign-in, so the earlier result still holds and Save stays
    // enabled.
    dialog->nameEdit()->setText("Renamed");
    EXPECT_TRUE(dialog->saveButton()->isEnabled()) << "the name is not tested";
    const std::function<void()> changes[] = {
        [&] { dialog->hostEdit()->setText("other"); },
        [&] { dialog->portEdit()->setCursorPosition(1); },
        [&] { dialog->domainEdit()->setText("CORP"); },
        [&] { dialog->passwordEdit()->setText("pw2"); },
        [&] { dialog->securityBox()->setCurrentText("nla"); },
        [&] { dialog->ignoreCertificateBox()->setChecked(true); },
    };
    // A fresh passing test before each change brings Save back to enabled; without it a later
    // change would be judged by what an earlier one left behind. The changes add up, so from the
    // first one on the host is "other", which the SSH line at the end relies on.
    for (const auto &change : changes) {
        passTest(dialog);
        ASSERT_TRUE(dialog->saveButton()->isEnabled());
        change();
        EXPECT_FALSE(dialog->saveButton()->isEnabled());
    }
    // A test that fails after several that passed must take Save away again. SSH still succeeds,
    // so the status has to hold both results.
    rdpAccepts = false;
    passTest(dialog);
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    EXPECT_TRUE(dialog->testStatus()->text().contains(
        "RDP service: Check the RDP username, password, domain, service, and TCP port 3389. ERRCONNECT_LOGON_FAILURE"));
    EXPECT_TRUE(dialog->testStatus()->text().contains("SSH provisioning: Authenticated on other:22."));
}

// Pixels of a drawn line near a colour (the icons and text are antialiased).
int pixelsNear(QWidget *line, const QColor &colour)
{
    const QImage image = line->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                    + std::abs(pixel.blue() - colour.blue()) < 60)
                ++count;
        }
    return count;
}

// One failed check does not paint the others red: each line has its own icon and colour.
TEST_F(RemoteDesktopDialogTest, EachCheckLineShowsItsOwnState)
{
    RemoteDesktopDialog *dialog = open("rdp");
    fill(dialog);
    rdpAccepts = false;
    passTest(dialog);
    QWidget *failed = dialog->testStatus()->findChild<QWidget *>("failedCheck");
    QWidget *passed = dialog->testStatus()->findChild<QWidget *>("passedCheck");
    // Stops here when a line is missing, because grabbing a null widget would crash the run
    // instead of failing one test.
    ASSERT_TRUE(failed && passed) << dialog->testStatus()->text().toStdString();
    EXPECT_TRUE(dialog->testStatus()->text().startsWith("RDP service: Check the RDP username"))
        << "the protocol check comes first";
    const QColor red(0xEF, 0x44, 0x44);
    const QColor green(0x22, 0xC5, 0x5E);
    // The limits are far below a full line of paint, since antialiasing blends many edge pixels
    // away from the pure colour. The failed line needs more because its text is coloured too.
    EXPECT_GT(pixelsNear(failed, red), 40) << "the failed line: red icon and text";
    EXPECT_EQ(pixelsNear(failed, green), 0);
    EXPECT_GT(pixelsNear(passed, green), 20) << "the passed line: a green check";
    EXPECT_EQ(pixelsNear(passed, red), 0) << "and muted text, not red";

    rdpAccepts = true;
    passTest(dialog);
    EXPECT_EQ(dialog->testStatus()->findChildren<QWidget *>("passedCheck").size(), 2);
    // findChild() also finds hidden children, so the failed line of the previous run must not
    // linger under its old name behind the new lines.
    EXPECT_EQ(dialog->testStatus()->findChild<QWidget *>("failedCheck"), nullptr);
}

TEST_F(RemoteDesktopDialogTest, TypingDuringATestDiscardsIt)
{
    rdpDelayMs = 300;
    RemoteDesktopDialog *dialog = open("rdp");
    fill(dialog);
    dialog->test();
    dialog->usernameEdit()->setText("someone");
    ASSERT_TRUE(waitUntil([&] { return dialog->testButton()->isEnabled(); }));
    EXPECT_EQ(dialog->testStatus()->text(), "Connection settings changed during the test. Test again before saving.");
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
}

TEST_F(RemoteDesktopDialogTest, ValidationOfTheFields)
{
    RemoteDesktopDialog *dialog = open("rdp");
    fill(dialog);
    // The range ends are 1 and 65535: 0 and 65536 fall just outside, 33a9 is no number, and the
    // blanks around 3390 are ignored.
    for (const auto &[port, valid] : QList<std::pair<QString, bool>>{
             {"0", false}, {"65536", false}, {"33a9", false}, {" 3390 ", true}, {"65535", true}}) {
        dialog->portEdit()->setText(port);
        dialog->test();
        EXPECT_EQ(dialog->portField()->error(), valid ? std::nullopt : std::optional<QString>("Enter a valid port."))
            << port.toStdString();
        // A valid port starts a real run. It has to end before the next port is typed, or that
        // edit would land in the middle of it.
        ASSERT_TRUE(waitUntil([&] { return dialog->testButton()->isEnabled(); }));
    }
    RemoteDesktopDialog *vnc = open("vnc");
    vnc->nameEdit()->setText("Mac");
    // The fixture stands in for RDP and SSH only, so the VNC host is the loopback address and
    // nothing is asserted about how the VNC check itself ends.
    vnc->hostEdit()->setText("127.0.0.1");
    vnc->passwordEdit()->setText("pw");
    vnc->securityBox()->setCurrentText("vnc-auth");
    // The valid ports above have already made SSH requests, so the test compares with the count so
    // far and not with zero.
    const qsizetype runs = sshRuns.size();
    vnc->test();
    EXPECT_EQ(vnc->sshPasswordField()->error(), "SSH provisioning password is required for a real SSH test.");
    EXPECT_EQ(sshRuns.size(), runs) << "nothing runs";
    vnc->sshPasswordEdit()->setText("account");
    passTest(vnc);
    EXPECT_TRUE(vnc->testStatus()->text().contains(
        "SSH provisioning: Enter the SSH provisioning username and password."))
        << "an empty VNC user name passes validation but not the SSH check";
    EXPECT_FALSE(vnc->saveButton()->isEnabled());
    vnc->usernameEdit()->setText("mac-admin");
    // With a user name the SSH request does go out, and it carries the password from the SSH
    // field, not the "pw" of the VNC field.
    passTest(vnc);
    EXPECT_EQ(sshRuns.last().password, "account");
}

TEST_F(RemoteDesktopDialogTest, BlankPasswordsKeepTheSealedSignInUnlessTheUserChanged)
{
    // The password exists only inside the sealed part, so the dialog cannot show it and its
    // password field starts blank.
    const RemoteDesktopHost saved = sealedRemoteDesktopHost(
        f, {{"label", "Win"}, {"hostname", "win"}, {"port", 3389}, {"username", "admin"}},
        {{"username", "admin"}, {"password", "old"}, {"sshPassword", "old"}, {"domain", QJsonValue::Null}});
    const qint64 id = f.cloud.add("/remote-desktop/hosts", saved.toJson());
    // The host as a list would hold it: the sealed record plus the id the fake cloud gave it,
    // which makes the dialog edit that entry.
    RemoteDesktopHost listed = saved;
    listed.id = id;
    RemoteDesktopDialog *dialog = open("rdp", listed);
    passTest(dialog);
    EXPECT_EQ(rdpRuns.last().password, "old") << "the saved password is tested";
    ASSERT_TRUE(dialog->saveButton()->isEnabled()) << dialog->testStatus()->text().toStdString();
    dialog->save();
    ASSERT_TRUE(waitUntil([&] { return !f.cloud.seen("PUT", "/remote-desktop/hosts").isEmpty(); }));
    // Nothing about the sign-in changed, so the stored blob must go back exactly as it was and not
    // be sealed again.
    EXPECT_EQ(lastBody("PUT", "/remote-desktop/hosts")["encrypted_blob"], *saved.encryptedBlob);

    // A changed user name or domain is sealed anew, so Connect never signs in as the old one.
    int puts = 1;
    // Each round opens a new dialog on the untouched record, so exactly one value differs from
    // what was sealed: first the user name, then the domain.
    for (const auto &[key, value] : QList<std::pair<QString, QString>>{{"username", "root"}, {"domain", "CORP"}}) {
        dialog = open("rdp", listed);
        (key == "username" ? dialog->usernameEdit() : dialog->domainEdit())->setText(value);
        passTest(dialog);
        ASSERT_TRUE(dialog->saveButton()->isEnabled());
        dialog->save();
        // Waiting for exactly one more PUT makes sure that lastBody() reads this round's request
        // and not the previous one.
        ASSERT_TRUE(waitUntil([&] { return f.cloud.seen("PUT", "/remote-desktop/hosts").size() == puts + 1; }));
        ++puts;
        const QJsonObject body = lastBody("PUT", "/remote-desktop/hosts");
        EXPECT_NE(body["encrypted_blob"], *saved.encryptedBlob) << key.toStdString();
        // A different blob alone would not show that its content is right, so it is opened with
        // the vault's key pair. This needs the vault unlocked and must stay before lockVault().
        const QJsonObject opened =
            f.crypto().decryptHostCredentials(body["encrypted_blob"].toString(), body["encrypted_host_key"].toString(),
                                              body["nonce"].toString(), *f.container->vaultProvider().state().keyPair);
        EXPECT_EQ(opened[key], value) << key.toStdString();
        EXPECT_EQ(opened["password"], "old") << "the saved password goes with it";
        // The new value also goes into the plain fields of the record, which have to agree with
        // the sealed copy.
        EXPECT_EQ(body[key], value);
    }

    dialog = open("rdp", listed);
    // Locked only after the dialog has opened. The password field is blank, so the test would need
    // the sealed password and must say why it cannot get it.
    f.lockVault();
    dialog->test();
    ASSERT_TRUE(waitUntil([&] { return dialog->testButton()->isEnabled(); }));
    EXPECT_EQ(dialog->testStatus()->text(), "Unlock your vault before testing RDP credentials.");
}

} // namespace
