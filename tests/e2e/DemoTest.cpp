#include <examples/demo/Secrets.h>
#include <tests/support/ChildProcess.h>
#include <tests/support/IdentityService.h>

#include <gtest/gtest.h>

namespace qeltest {
namespace {

// The demo checks each of its steps itself.
TEST(DemoTest, TellsItsStoryToTheEndAndNothingElse) {
    const Outcome outcome = RunProgram("demo");
    EXPECT_EQ(outcome.mExitCode, 0) << outcome;
    EXPECT_TRUE(outcome.Printed("The end.")) << outcome;
    EXPECT_EQ(outcome.mErr, "");
}

TEST(DemoTest, WithEveryTraceAndLogOnShowsNoTokenSecretPrivateValueOrUser) {
    const Outcome outcome = RunProgram("demo", {"--verbose"});
    ASSERT_EQ(outcome.mExitCode, 0) << outcome;

    // Those who handle the secrets have had their say.
    for (const char* source :
         {"[ZUA:", "[qelnet:", "[DownloadManager:", "[zrm.analytics:", "[log]", "category=assert"}) {
        EXPECT_TRUE(outcome.Printed(source)) << source;
    }

    // Each is spelt the same in a URL and in JSON.
    for (const char* secret :
         {IdentityService::kAccessTokenPrefix, IdentityService::kRefreshToken, IdentityService::kDeviceToken,
          IdentityService::kClientSecret, demo::kIngestKey, demo::kMediaKey, demo::kFilmTitle}) {
        EXPECT_FALSE(outcome.Printed(secret)) << secret << outcome;
    }

    // The story may name its heroine; the traces and logs never say who the user is.
    for (const char* who : {IdentityService::kUserName, IdentityService::kUserEmail}) {
        EXPECT_EQ(outcome.mErr.find(who), std::string::npos) << who << outcome;
    }
}

} // namespace
} // namespace qeltest
