/*
 * Checks when a toast appears, which sound it plays, where it sits and how it goes away. AppToast
 * is driven through static calls, so the fixture swaps in a sound player that only records, and
 * puts everything back after each test. Tests show toasts on an 800 by 600 window and read them
 * back through entries(), oldest first.
 */
#include "ui/app_toast.h"

#include "screenshot.h"
#include "test_loop.h"

#include <QAbstractButton>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

struct ToastFixture : ::testing::Test {
    QWidget window;
    QList<AppToastSound> sounds;

    void SetUp() override
    {
        window.resize(800, 600);
        window.show();
        AppToast::setSoundPlayer([this](AppToastSound sound) { sounds.append(sound); });
    }
    void TearDown() override
    {
        // The recording player captures this fixture, so it must be gone before the fixture is.
        AppToast::setSoundPlayer({});
        // Leftover toasts are deleted so that the next test counts its own entries only.
        for (QWidget *entry : AppToast::entries())
            delete entry;
    }

    QString shownText(QWidget *toast) const
    {
        for (const QLabel *label : toast->findChildren<QLabel *>()) {
            // Labels without text are skipped; a toast with no text at all gives a null string.
            if (!label->text().isEmpty())
                return label->text();
        }
        return {};
    }
};

} // namespace

TEST_F(ToastFixture, NothingShownOrHeardForNoiseBlanksOrOff)
{
    // The first three calls ask for a chime, so silence here means the toast was suppressed and
    // not that no sound was set.
    AppToast::show(&window, {{"message_sound", "chime"}}, "HandshakeException: peer reset");
    AppToast::show(&window, {{"message_sound", "chime"}}, "   ");
    AppToast::show(&window, {{"message_toast_position", "off"}, {"message_sound", "chime"}}, "saved");
    AppToast::show(nullptr, {}, "saved");
    EXPECT_TRUE(AppToast::entries().isEmpty());
    EXPECT_TRUE(sounds.isEmpty());
}

TEST_F(ToastFixture, SoundFollowsTheSetting)
{
    AppToast::show(&window, {}, "a");
    EXPECT_TRUE(sounds.isEmpty());
    AppToast::show(&window, {{"message_sound", "ping"}}, "b");
    AppToast::show(&window, {{"message_sound", "mystery"}}, "c");
    AppToast::show(&window, {{"message_sound", "off"}}, "d");
    // In call order: "ping" gives Click and the unknown "mystery" gives Alert. The missing setting
    // and "off" add nothing.
    EXPECT_EQ(sounds, (QList<AppToastSound>{AppToastSound::Click, AppToastSound::Alert}));
}

TEST_F(ToastFixture, PlacedInTheNamedCornerUnknownIsTopRight)
{
    AppToast::show(&window, {{"message_toast_position", "somewhere"}}, "top right");
    AppToast::error(&window, {{"message_toast_position", "bottom-left"}}, "<b>not bold</b>");
    const auto entries = AppToast::entries();
    ASSERT_EQ(entries.size(), 2);
    // QRect::right() is the last column inside, so adding 1 gives the outer edge: 800 - 18 = 782.
    // The bottom edge below works the same way: 600 - 42 = 558.
    EXPECT_EQ(entries[0]->geometry().right() + 1, 800 - 18);
    EXPECT_EQ(entries[0]->y(), 18);
    EXPECT_EQ(entries[1]->x(), 18);
    EXPECT_EQ(entries[1]->geometry().bottom() + 1, 600 - 42);
    EXPECT_LE(entries[1]->width(), 340);
    EXPECT_EQ(shownText(entries[1]), "<b>not bold</b>");
    saveScreenshot(&window, "app_toast");

    window.resize(1000, 700);
    // Lets the toast follow the resized window; its right edge moves from 782 to 982.
    processEvents();
    EXPECT_EQ(entries[0]->geometry().right() + 1, 1000 - 18);
}

TEST_F(ToastFixture, ClosedByHandThenTimerLeavesOthersAlone)
{
    AppToast::show(&window, {}, "first");
    AppToast::success(&window, {}, "second");
    auto entries = AppToast::entries();
    ASSERT_EQ(entries.size(), 2);
    // The newer toast lies on top of the older one, anchored at the same corner.
    EXPECT_EQ(entries[0]->geometry().topRight(), entries[1]->geometry().topRight());
    EXPECT_GT(window.children().indexOf(entries[1]), window.children().indexOf(entries[0]));

    QPointer<QWidget> first = entries[0];
    first->findChild<QAbstractButton *>()->click();
    EXPECT_EQ(AppToast::entries(), QList<QWidget *>{entries[1]});
    // The closed toast leaves entries() at once but is deleted later, and deferred deletes are
    // delivered explicitly here. The QPointer shows when it is really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // The second toast has to leave by its own timer, hence its full lifetime plus some slack.
    ASSERT_TRUE(waitUntil([] { return AppToast::entries().isEmpty(); }, AppToast::kLifetimeMs + kWaitMs));
}
