/*
 * Exercises the settings state from its three sources: values stored on the device, values fetched
 * from the server and values pushed from the web. The static sanitizers are tested first as plain
 * functions, then the notifier over in-memory stores, whose contents are inspected directly under
 * their stored keys. Which source may change a key is the main rule: terminal settings belong to
 * the device, while server settings can be dropped without touching local ones. The last test uses
 * a local HTTP responder, because the fixture's address refuses connections.
 */
#include "settings/settings_notifier.h"

#include "http_responder.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "cloud/api_service.h"
#include "cloud/sentry_reporter.h"
#include "test_loop.h"

#include <gtest/gtest.h>

namespace {

// Members are initialised in the order they are declared, so the stores must stand above the
// storage, and all that the notifier is built from above the notifier.
struct SettingsFixture : ::testing::Test {
    MemoryPreferenceStore preferences;
    MemorySecureStore secure;
    StorageService storage{preferences, secure};
    ApiService api{QStringLiteral("http://127.0.0.1:1/api")}; // nothing listens there
    HostTerminalLayoutNotifier hostLayout{QStringLiteral("tabs")};
    SentryReporter reporter;
    SettingsNotifier settings{api, storage, hostLayout, reporter};

    QString setting(const QString &key) const { return settings.state().value(key); }
};

} // namespace

TEST(SettingsSanitizers, TerminalSettingsKeepOnlyValidValues)
{
    // Font sizes are rounded to whole numbers within 8 to 32: 13.6 gives 14 and 32.4 gives 32, but
    // 32.5 would round to 33 and is dropped. 7.9 is dropped too, although it would round to 8.
    // Scrollback is not rounded: 2000.5 is refused, while "01000" is normalised to "1000". An
    // empty optional means the key must be left out.
    const struct {
        QString key;
        QString input;
        std::optional<QString> kept;
    } cases[] = {
        {"fontFamily", "  Fira Code ", "Fira Code"},
        {"fontFamily", "   ", std::nullopt},
        {"fontSize", "13.6", "14"},
        {"fontSize", "32.4", "32"},
        {"fontSize", "8", "8"},
        {"fontSize", "7.9", std::nullopt},
        {"fontSize", "32.5", std::nullopt},
        {"fontSize", "big", std::nullopt},
        {"cursorStyle", "bar", "bar"},
        {"cursorStyle", "Bar", std::nullopt},
        {"cursorBlink", "false", "false"},
        {"cursorBlink", "no", std::nullopt},
        {"terminalDefaultLayout", "grid", "grid"},
        {"terminalDefaultLayout", "list", std::nullopt},
        {"terminalMaxColumns", "auto", "auto"},
        {"terminalMaxColumns", "5", std::nullopt},
        {"scrollback", "01000", "1000"},
        {"scrollback", "50001", std::nullopt},
        {"scrollback", "2000.5", std::nullopt},
    };
    for (const auto &c : cases) {
        // The unknown key "other" goes along with each input, so comparing the whole map also
        // proves that it is dropped.
        const SettingsMap out = SettingsNotifier::sanitizeTerminalSettings({{c.key, c.input}, {"other", "x"}});
        if (c.kept)
            EXPECT_EQ(out, (SettingsMap{{c.key, *c.kept}})) << c.key.toStdString() << "=" << c.input.toStdString();
        else
            EXPECT_TRUE(out.isEmpty()) << c.key.toStdString() << "=" << c.input.toStdString();
    }
}

TEST(SettingsSanitizers, MessageAndTableSettings)
{
    EXPECT_EQ(SettingsNotifier::sanitizeMessageNotificationSettings(
                  {{"message_toast_position", "bottom-left"}, {"message_sound", "loud"}}),
              (SettingsMap{{"message_toast_position", "bottom-left"}}));
    EXPECT_EQ(SettingsNotifier::sanitizeTableSettings({{"table_page_size", "100"}}),
              (SettingsMap{{"table_page_size", "100"}}));
    EXPECT_TRUE(SettingsNotifier::sanitizeTableSettings({{"table_page_size", "25"}}).isEmpty());
}

TEST_F(SettingsFixture, LoadLocalFillsDefaultsAndRepairsTheLanguage)
{
    // Two bad values and an unknown language stand beside one valid layout, to show that a bad
    // entry does not spoil the loading of the others.
    preferences.values.insert("trvx-language", "klingon");
    preferences.values.insert("trvx-message-sound", "siren");
    preferences.values.insert("trvx-terminal-terminalDefaultLayout", "grid");
    preferences.values.insert("trvx-terminal-fontSize", "99");

    settings.loadLocal();
    EXPECT_EQ(setting("application_language"), "english");
    // The language is repaired in the store as well as in the state, unlike the bad sound and font
    // size, which are just left out.
    EXPECT_EQ(preferences.values.value("trvx-language"), "english");
    EXPECT_EQ(setting("message_toast_position"), "top-right");
    EXPECT_FALSE(settings.state().contains("message_sound")); // a bad stored value stays absent
    EXPECT_EQ(setting("table_page_size"), "10");
    EXPECT_FALSE(settings.state().contains("fontSize"));
    // Loading also passes the stored layout on to the host layout notifier, which began at "tabs".
    EXPECT_EQ(hostLayout.state(), "grid");
}

TEST_F(SettingsFixture, NoStoredMessageSettingsGiveTheDefaults)
{
    settings.loadLocal();
    EXPECT_EQ(setting("message_toast_position"), "top-right");
    // The default sound appears because nothing is stored. In the test above, an invalid stored
    // sound suppressed it.
    EXPECT_EQ(setting("message_sound"), "chime");
}

TEST_F(SettingsFixture, ServerCannotTouchDeviceLocalKeys)
{
    settings.loadLocal();
    int changes = 0;
    QObject::connect(&settings, &Notifier::changed, [&] { ++changes; });

    // Neither an empty answer nor one holding just device-local keys may notify listeners, so the
    // count stays at 0.
    settings.applyRemote({});
    settings.applyRemote({{"fontSize", "30"}, {"application_language", "german"}});
    EXPECT_EQ(changes, 0);

    // In a mixed answer the local key is filtered out and the rest is published with one
    // notification.
    settings.applyRemote({{"fontSize", "30"}, {"editor_theme", "1"}});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(setting("editor_theme"), "1");
    EXPECT_FALSE(settings.state().contains("fontSize"));
}

TEST_F(SettingsFixture, AChoiceMadeOnTheWebBecomesTheDevicesOwn)
{
    settings.loadLocal();
    // Pushed values may change the language and the message settings, which applyRemote() leaves
    // alone for the language. They are validated first, so unknown words leave the current values
    // standing.
    settings.applyPushed({{"application_language", "klingon"}, {"message_sound", "foghorn"}, {"fontSize", "30"}});
    EXPECT_EQ(setting("application_language"), "english") << "only a language of the app";
    EXPECT_EQ(setting("message_sound"), "chime");
    EXPECT_FALSE(settings.state().contains("fontSize")) << "terminal settings stay the device's";

    settings.applyPushed({{"application_language", "german"}, {"message_toast_position", "off"}});
    EXPECT_EQ(setting("application_language"), "german");
    EXPECT_EQ(setting("message_toast_position"), "off");
    // Loading again reads the language back from the preferences, which proves that the push was
    // stored and not just shown.
    settings.loadLocal();
    EXPECT_EQ(setting("application_language"), "german") << "kept on this device";
}

TEST_F(SettingsFixture, ClearRemoteDropsOnlyServerSettings)
{
    settings.loadLocal();
    // One locally set key beside two server keys makes it visible which group clearRemote()
    // removes.
    settings.updateTerminalLocal({{"fontSize", "20"}});
    settings.applyRemote({{"editor_theme", "1"}, {"ai_model", "x"}});

    settings.clearRemote();
    EXPECT_FALSE(settings.state().contains("editor_theme"));
    EXPECT_FALSE(settings.state().contains("ai_model"));
    EXPECT_EQ(setting("fontSize"), "20");
    EXPECT_EQ(setting("application_language"), "english");
}

TEST_F(SettingsFixture, FetchFailureLeavesTheStateAndDoesNotThrow)
{
    // The state is filled first, so that a failed fetch which emptied it would be noticed. The
    // connection error has to end inside fetch().
    settings.applyRemote({{"editor_theme", "1"}});
    const SettingsMap before = settings.state();
    EXPECT_NO_THROW(runTask(settings.fetch()));
    EXPECT_EQ(settings.state(), before);
}

TEST_F(SettingsFixture, FontSizeBumpsStopAtTheLimits)
{
    // Nothing has been loaded or set yet, so 14 is the default that the first bump starts from,
    // giving 15.
    EXPECT_EQ(settings.fontSize(), 14);
    settings.bumpFontSize(1);
    EXPECT_EQ(preferences.values.value("trvx-terminal-fontSize"), "15");

    settings.updateTerminalLocal({{"fontSize", "32"}});
    preferences.values.clear();
    settings.bumpFontSize(1);
    settings.updateTerminalLocal({{"fontSize", "8"}});
    // The update to 8 has just written to the store. Emptying it means that a write by the bump
    // below 8 would show.
    preferences.values.clear();
    settings.bumpFontSize(-1);
    EXPECT_TRUE(preferences.values.isEmpty());

    settings.resetFontSize();
    EXPECT_EQ(setting("fontSize"), "14");
}

TEST_F(SettingsFixture, ResetTerminalReturnsHostLayoutToTabs)
{
    settings.updateTerminalLocal({{"terminalDefaultLayout", "grid"}});
    EXPECT_EQ(hostLayout.state(), "grid");
    // The reset has to do both: remove the stored layout and bring the host layout notifier back
    // to its default.
    settings.resetTerminalLocal();
    EXPECT_EQ(hostLayout.state(), "tabs");
    EXPECT_FALSE(preferences.values.contains("trvx-terminal-terminalDefaultLayout"));
}

TEST_F(SettingsFixture, FailedPersistPublishesNothing)
{
    // The value is stored before it is published. If the write throws, the state must not claim a
    // page size that was not kept.
    preferences.failWrites = true;
    EXPECT_THROW(settings.updateTablePageSizeLocal("20"), AppError);
    EXPECT_FALSE(settings.state().contains("table_page_size"));
}

TEST_F(SettingsFixture, LanguageDrivesTheAppLocale)
{
    AppLocaleNotifier locale(settings);
    // No language has been set yet, and the locale already falls back to English.
    EXPECT_EQ(locale.state().language(), QLocale::English);
    settings.updateLanguageLocal("chinese-simplified");
    EXPECT_EQ(locale.state().language(), QLocale::Chinese);
    EXPECT_EQ(locale.state().script(), QLocale::SimplifiedHanScript);
    // An unknown language is ignored by the notifier, so Chinese stays. The bare conversion has no
    // earlier choice to keep and gives English for the same word.
    settings.updateLanguageLocal("elvish");
    EXPECT_EQ(setting("application_language"), "chinese-simplified");
    EXPECT_EQ(localeFromApplicationLanguage("elvish").language(), QLocale::English);
}

TEST(SettingsFetch, ServerValuesBecomeTextAndDeviceLocalKeysAreIgnored)
{
    HttpResponder cloud;
    cloud.handler = [](const HttpResponder::Request &) {
        // The numbers test the conversion to text: 1 becomes "1". The font size is a device-local
        // key and must not reach the state.
        return HttpResponder::Answer{200, R"({"fontSize":30,"auto_lock":1,"ai_model":"m"})"};
    };
    MemoryPreferenceStore preferences;
    MemorySecureStore secure;
    StorageService storage(preferences, secure);
    ApiService api(cloud.baseUrl());
    HostTerminalLayoutNotifier hostLayout(QStringLiteral("tabs"));
    SentryReporter reporter;
    SettingsNotifier settings(api, storage, hostLayout, reporter);

    runTask(settings.fetch());
    EXPECT_EQ(cloud.requests.value(0).target, "/api/settings");
    EXPECT_EQ(settings.state(), (SettingsMap{{"auto_lock", "1"}, {"ai_model", "m"}}));

    // A fetch that answers after sign-out must not bring the old account back.
    settings.clearRemote();
    EXPECT_TRUE(settings.state().isEmpty());
    // The fetch is called before the clearing and run to its end after it, so its answer belongs
    // to the account that was dropped. The state was emptied beforehand, so anything in it
    // afterwards could come just from that answer.
    auto pending = settings.fetch();
    settings.clearRemote();
    runTask(std::move(pending));
    EXPECT_TRUE(settings.state().isEmpty());
}
