// A host that uses the whole library from many threads leaves at a random moment. The services stay in this process, so
// that nothing but the host and the library is there when that one exits.
//
// To try other seeds than the usual few, best in a sanitizer build:
//
//     QEL_STRESS_SEEDS=100-149 build/tsan/bin/e2e_stress_test
#include <qelappsupport/analytics/ZRMSendToIngest.h>
#include <qelappsupport/analytics/ZRMValidator.h>
#include <qelappsupport/puv/PUVService.h>
#include <qelcore/serialization/JSON.h>
#include <tests/support/CertificateAuthority.h>
#include <tests/support/ChildProcess.h>
#include <tests/support/Files.h>
#include <tests/support/IdentityService.h>
#include <tests/support/MediaService.h>
#include <tests/support/PushService.h>
#include <tests/support/RangedFile.h>
#include <tests/support/analytics/IngestionService.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

namespace qeltest {
namespace {

std::pair<int, int> GetSeeds() {
    const char* const given = std::getenv("QEL_STRESS_SEEDS");
    const std::string range = given ? given : "1-4";
    return {std::stoi(range), std::stoi(range.substr(range.find('-') + 1))};
}

class StressTest : public testing::TestWithParam<const char*> {
protected:
    // Every third token is rejected, so the host may also leave while requests are held for a new one.
    StressTest() {
        mPush.AcceptIf([count = 0](const HttpRequest&) mutable { return ++count % 3 != 0; });
    }

    std::string DescribeServices() {
        using namespace qelappsupport;
        std::map<std::string, std::string> settings{
            {"net.ca_file", CertificateAuthority::Get().File()},
            {std::string(analytics::kDictionaryFolder.Key()), SourcePath("examples/demo/zrm_dictionaries")},
            {std::string(analytics::kIngestionHost.Key()), mIngestion.Server().Host()},
            {std::string(puv::kProductionHost.Key()), mPush.Server().Host()}};
        for (const HttpFields& fields : {mIdentity.Settings(), mMedia.Settings()}) {
            settings.insert(fields.begin(), fields.end());
        }
        return qelcore::serialization::GetJSONUTF8String(settings);
    }

    IdentityService mIdentity{std::chrono::minutes(15)}; // Too short for the cache to answer in the host's place.
    IngestionService mIngestion;
    PushService mPush;
    MediaService mMedia{{{1, "Harbour", RandomBytes(256 << 10)}}};
};

TEST_P(StressTest, LeavingAtAnyMomentNeitherCrashesNorHangsNorReports) {
    const auto [first, last] = GetSeeds();
    for (int seed = first; seed <= last; ++seed) {
        const Outcome outcome =
            RunProgram("e2e_stress_host", {GetParam(), std::to_string(seed), DescribeServices(), mMedia.FileUrl(1)});
        EXPECT_TRUE(outcome.mExitCode == 42 && outcome.mErr.empty()) << "seed " << seed << ": " << outcome;
    }
}

INSTANTIATE_TEST_SUITE_P(, StressTest, testing::Values("quit", "fast_exit", "exit", "exit_from_thread"),
                         [](const auto& inInfo) { return inInfo.param; });

} // namespace
} // namespace qeltest
