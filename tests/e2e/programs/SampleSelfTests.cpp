// Self-tests with known results, which also show what the settings file did to the process.

#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/config/ProcessNotifications.h>
#include <qelcore/debug/DebugDatabase.h>
#include <qelcore/debug/Trace.h>
#include <utest/TestBase.h>

namespace {

namespace config = qelcore::config;

// The registrar's first callback copies the parameters that the process began with, and a test
// later compares them, and the library's global state, with fixed values. It is declared after the
// variable it writes to, so that this one is constructed first and destroyed last.
config::Parameters sParameters;
const config::ProcessBeginEndNotificationRegistrar
    sRegistrar([](const config::Parameters& inParameters) { sParameters = inParameters; }, {});

TEST(Sample, Passes) {}

TEST(Sample, Fails) {
    FAIL() << "as it should";
}

// Passes only in a process whose settings give these values: the major version 3, for instance,
// must agree with the full version 3.1.4.27.
TEST(SampleSettings, AreInForce) {
    EXPECT_EQ(config::GetClientName(), u"Sample Editor");
    EXPECT_EQ(config::GetQAVCodeMaybeBeta(), u"SMPL");
    EXPECT_EQ(config::GetCompanyName(), u"Sample Company");
    EXPECT_EQ(qelcore::versioninfo::GetAppFullVersionString(), "3.1.4.27");
    EXPECT_EQ(sParameters.Find<std::string>(config::kAppShortName), "Editor");
    EXPECT_EQ(sParameters.Find<int>(config::kAppMajorVersion), 3);
    EXPECT_TRUE(config::Settings::Find("net.ca_file"));
    EXPECT_TRUE(qelcore::debug::DebugDatabase::Instance().IsTrue("qelappsupport.betafeature.kReleasedOnly"));
    EXPECT_TRUE(qelcore::debug::TraceEnabled("Lifetime", 6));
}

} // namespace
