#include <qelcore/config/Settings.h>

#include <qelcore/config/ApplicationInfo.h>
#include <tests/support/Recorders.h>

#include <gmock/gmock.h>

namespace qelcore::config {
namespace {

using testing::HasSubstr;

constexpr Setting kHost{"service.host"};
constexpr Setting kPort{"service.port", "443"};

TEST(SettingsTest, AScopePutsBackTheValueOrItsAbsence) {
    {
        const ScopedSetting outer(kPort, "1");
        {
            const ScopedSetting inner(kPort, "");
            EXPECT_EQ(kPort.Get(), "");
        }
        EXPECT_EQ(kPort.Get(), "1");
    }
    EXPECT_EQ(Settings::Find(kPort.Key()), std::nullopt);
    EXPECT_EQ(kPort.Get(), "443");
}

TEST(SettingsTest, AnUnsetOrEmptyValueIsRefusedByName) {
    const qeltest::TraceRecorder traces("qelcore.settings", 1);
    EXPECT_EQ(kHost.Require(), std::nullopt);
    EXPECT_THAT(traces.Text(), HasSubstr("\"service.host\""));

    kHost.Set("");
    EXPECT_EQ(kHost.Require(), std::nullopt);
    kHost.Set("example.test");
    EXPECT_EQ(kHost.Require(), "example.test");
}

TEST(SettingsTest, ACountThatIsNoneOrTooSmallIsTheDefault) {
    const struct {
        const char* mValue;
        int mCount;
    } kCases[] = {{"0", 0}, {"7", 7}, {"", 443}, {"-1", 443}, {"12x", 443}, {"lots", 443}};
    for (const auto& [value, count] : kCases) {
        const ScopedSetting given(kPort, value);
        EXPECT_EQ(kPort.GetCount(), count) << value;
    }
    const ScopedSetting zero(kPort, "0");
    EXPECT_EQ(kPort.GetCount(1), 443);
}

TEST(SettingsTest, JSONGivesDottedKeys) {
    Settings::Set("kept", "1");
    Settings::Set("erased", "1");

    Settings::LoadJSON(R"({"a": {"b": {"c": "say \"x\""}, "port": 8443}, "a.on": true, "erased": null})");

    EXPECT_EQ(Settings::Find("a.b.c"), "say \"x\"");
    EXPECT_EQ(Settings::Find("a.port"), "8443");
    EXPECT_EQ(Settings::Find("a.on"), "true");
    EXPECT_EQ(Settings::Find("kept"), "1");
    EXPECT_EQ(Settings::Find("erased"), std::nullopt);
}

TEST(SettingsTest, BadJSONChangesNothingAndShowsNoValue) {
    for (const char* text : {R"({"a": "hush", "z": ["hush"]})", R"({"a": "hush")", R"("hush")"}) {
        EXPECT_THAT([&] { Settings::LoadJSON(text); },
                    testing::ThrowsMessage<std::runtime_error>(testing::Not(HasSubstr("hush"))));
        EXPECT_EQ(Settings::Find("a"), std::nullopt) << text;
    }
}

TEST(ApplicationInfoTest, DerivesVersionsAndTheProductCode) {
    for (const auto& [version, majorMinor] : {std::pair{u"3.10.4", "3.10"}, {u"3.10", "3.10"}, {u"3", "3.0"}}) {
        SetClientVersion(version);
        EXPECT_EQ(versioninfo::GetMajorMinorVersionString(), majorMinor);
    }
    SetClientVersion(u"3.1.4");
    SetClientBuildNumber(u"27");
    EXPECT_EQ(versioninfo::GetAppFullVersionString(), "3.1.4.27");

    SetBaseQAVCode(u"TOVA");
    EXPECT_EQ(GetQAVCodeMaybeBeta(), u"TOVA");
    const ScopedSetting beta(kBetaPrime, "true");
    EXPECT_EQ(GetQAVCodeMaybeBeta(), u"TOVABETA");
}

} // namespace
} // namespace qelcore::config
