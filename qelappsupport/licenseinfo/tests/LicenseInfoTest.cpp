#include <qelappsupport/licenseinfo/LicenseInfo.h>

#include <qelcore/threads/MainThread.h>
#include <tests/support/Wait.h>

#include <gmock/gmock.h>

#include <thread>

namespace qelappsupport {
namespace {

using Data = LicenseInfo::LicenseInfoData;
using testing::ElementsAre;
using testing::IsEmpty;

class CurrentUser : public testing::Test {
protected:
    // The listener notes its name and the user ID.
    boost::signals2::connection Listen(const std::string& inName, bool inCallAtOnce) {
        return LicenseInfo::RegisterCurrentUserChangedNotification(
            [this, inName](const Data& inData) {
                EXPECT_TRUE(qelcore::threads::CurrentThreadIsMainThread());
                EXPECT_EQ(Stored(), inData);
                mHeard.push_back(inName + inData.mUserID);
            },
            inCallAtOnce);
    }

    static Data Stored() {
        Data data{.mUserName = "stale"};
        EXPECT_EQ(LicenseInfo::GetLicenseInfo(data), LicenseInfo::HasRegisteredLicenseInfo());
        return data;
    }

    std::vector<std::string> mHeard;
};

TEST_F(CurrentUser, TheFirstRecordAndEveryChangeAreAnnounced) {
    Listen("", true);
    EXPECT_THAT(mHeard, IsEmpty());

    const Data records[] = {{}, {.mFlag1 = false}, {.mValue64 = 1}, {}, {.mStdText3 = "x"}};
    for (const Data& record : records) {
        LicenseInfo::RegisterLicenseInfo(record);
        LicenseInfo::RegisterLicenseInfo(record);
        EXPECT_EQ(std::exchange(mHeard, {}).size(), 1u);
        EXPECT_EQ(Stored(), record);
    }
}

TEST_F(CurrentUser, AUserIDAloneReplacesTheRecordQuietly) {
    Listen("", false);
    LicenseInfo::RegisterUserID("early");
    EXPECT_FALSE(LicenseInfo::HasRegisteredLicenseInfo());
    EXPECT_EQ(Stored(), Data{.mUserID = "early"});

    LicenseInfo::RegisterLicenseInfo("id", "ada", "paid");
    EXPECT_EQ(Stored(), (Data{.mOrvikID = "id", .mUserID = "ada", .mEntitlementStatus = "paid"}));

    LicenseInfo::RegisterUserID("late");
    EXPECT_TRUE(LicenseInfo::HasRegisteredLicenseInfo());
    EXPECT_EQ(Stored(), Data{.mUserID = "late"});
    EXPECT_THAT(mHeard, ElementsAre("ada"));
}

TEST_F(CurrentUser, ListenersComeAndGoAndAreCalledInOrder) {
    LicenseInfo::RegisterLicenseInfo({.mUserID = "1"});
    const auto first = Listen("a", false);
    Listen("b", true);
    LicenseInfo::RegisterLicenseInfo({.mUserID = "2"});
    LicenseInfo::DisconnectCurrentUserChangedNotification(first);
    LicenseInfo::RegisterLicenseInfo({.mUserID = "3"});
    EXPECT_THAT(mHeard, ElementsAre("b1", "a2", "b2", "b3"));
}

TEST_F(CurrentUser, AnotherThreadsChangeIsAnnouncedOnTheMainThreadWithTheLatestRecord) {
    Listen("", false);
    std::thread([] {
        LicenseInfo::RegisterLicenseInfo({.mUserID = "1"});
        LicenseInfo::RegisterLicenseInfo({.mUserID = "2"});
    }).join();
    EXPECT_THAT(mHeard, IsEmpty());
    qeltest::PumpMainThread();
    EXPECT_THAT(mHeard, ElementsAre("2", "2"));
}

TEST(HostFunctions, AFunctionMayRemoveItselfWhileItRuns) {
    std::string reply;
    const auto onReply = [&](int, const std::string& inReply) { reply = inReply; };
    EXPECT_FALSE(LicenseInfo::RequestZUAProfile("ada", onReply));

    LicenseInfo::RegisterRequestZUAProfileFxn(
        [prefix = std::string(32, '>')](const auto& inArgument, const auto& inCallback) {
            LicenseInfo::RegisterRequestZUAProfileFxn({});
            inCallback(0, prefix + inArgument.ToString());
            return true;
        });
    EXPECT_TRUE(LicenseInfo::CanRequestZUAProfile());
    EXPECT_FALSE(LicenseInfo::CanRequestAccessToken() || LicenseInfo::CanRequestMobileAccessToken() ||
                 LicenseInfo::CanRequestContinueToken());
    EXPECT_TRUE(LicenseInfo::RequestZUAProfile("ada", onReply));
    EXPECT_THAT(reply, testing::EndsWith(">ada"));
    EXPECT_FALSE(LicenseInfo::CanRequestZUAProfile());
}

TEST(HostFunctions, TheBannerHandlerIsHandedBackOnlyIfThereIsOne) {
    LicenseInfo::HostBannerHandlerFunction handler = [](const std::string&) { return false; };
    EXPECT_FALSE(LicenseInfo::GetHostBannerHandlerFunction(handler));
    EXPECT_FALSE(handler("banner"));

    LicenseInfo::RegisterHostBannerHandlerFunction([](const std::string& inText) { return inText == "banner"; });
    EXPECT_TRUE(LicenseInfo::GetHostBannerHandlerFunction(handler));
    EXPECT_TRUE(handler("banner"));
}

} // namespace
} // namespace qelappsupport
