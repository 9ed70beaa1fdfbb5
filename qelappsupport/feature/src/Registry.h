// The declared features, and what the process has found out about each. Filled on the loading thread and constant once
// closed, so look-ups take no lock.
#pragma once

#include <qelappsupport/feature/BetaFeature.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qelappsupport::feature {

// What the developer keys and the kind of build say about one feature, before its stage is looked at.
enum class Ruling : std::uint8_t {
    kOverriddenOff,
    kOverriddenOn,
    kReleasedOnly,
    kByStage,
};

// Once a feature's answer has settled, threads that ask for it only read these, and so do not slow each other down.
struct FeatureRecord {
    explicit FeatureRecord(const BetaFeature& inFeature) : mFeature(inFeature) {}

    enum class Latch : std::uint8_t { kOpen, kOff, kOn };

    // A ruling, and the count of changes to settings and developer keys at which it was made.
    struct StampedRuling {
        std::uint64_t mStamp : 56;
        Ruling mRuling : 8;
    };

    const BetaFeature& mFeature;
    std::atomic<StampedRuling> mRuling{};      // a stamp of 0 stands for none
    std::atomic<Latch> mLatch = Latch::kOpen;  // the first answer, for a feature that requires a restart
    std::atomic<bool> mHasTrailMarker = false; // the trail says that it is on
    std::atomic<bool> mWasUsed = false;        // its engagement event was logged
};

class Registry {
public:
    static Registry& Get();

    // False, and nothing is added, if the id or the Jira key is taken.
    bool Add(const BetaFeature& inFeature);

    void Close() { mIsClosed = true; }
    bool IsClosed() const { return mIsClosed; }

    const BetaFeatureMap& Features() const { return mFeatures; }

    // Null for an unknown id.
    FeatureRecord* Find(std::string_view inFeatureID) {
        const auto found = mRecords.find(inFeatureID);
        return found == mRecords.end() ? nullptr : &found->second;
    }

private:
    BetaFeatureMap mFeatures;
    std::unordered_map<std::string_view, FeatureRecord> mRecords; // points into mFeatures
    std::set<std::string> mJiraIDs;
    std::atomic<bool> mIsClosed = false;
};

} // namespace qelappsupport::feature
