// What the tests of the downloads share: a scripted server with one file of five chunks, a manager with two tokens, and
// a folder in which an older output already lies.
#pragma once

#include <qelappsupport/http/HTTPDownloadManager.h>
#include <qelappsupport/utility/progress/model/ProgressItem.h>
#include <tests/support/Files.h>
#include <tests/support/LoopbackServer.h>
#include <tests/support/RangedFile.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace qelappsupport::http {

using Names = std::set<std::string>;

inline Names ListFolder(const std::filesystem::path& inFolder) {
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(inFolder)) {
        names.insert(entry.path().filename());
    }
    return names;
}

inline std::string RangeOf(const qeltest::HttpRequest& inRequest) {
    return inRequest.Header("Range").value_or("");
}

// What a slot on a stream's completion signal hears.
class Completion {
public:
    explicit Completion(const HTTPDownloadStreamPtr& inStream) {
        inStream->mCompletedSignal.connect([heard = mHeard](const auto&, const HTTPDownloadStreamPtr& inEnded) {
            heard->mSucceeded = inEnded->Succeeded();
            ++heard->mCount;
        });
    }

    int Count() const { return mHeard->mCount; }

    // Waits for the signal, and says whether the download had succeeded.
    bool Await() const {
        EXPECT_TRUE(qeltest::WaitUntil([&] { return Count() > 0; }));
        return mHeard->mSucceeded;
    }

private:
    struct Heard {
        std::atomic<int> mCount = 0;
        std::atomic<bool> mSucceeded = false;
    };
    std::shared_ptr<Heard> mHeard = std::make_shared<Heard>();
};

// A table of cases makes one for each row.
struct Scene {
    static constexpr std::uint32_t kChunkSize = 1000;
    static constexpr std::string_view kOldContent = "old";

    explicit Scene(const std::string& inOutputName = "movie.mp4") : mOutput(mFolder / inOutputName) {
        qeltest::WriteFile(mOutput, kOldContent);
        mServer.On("GET", "/file", mRemote);
    }

    HTTPDownloadStreamPtr New(const std::string& inURL, const qelnet::Headers& inHeaders = {}) const {
        return mManager->NewDownload(inURL, qelcore::filesupport::File(mOutput), inHeaders, false);
    }

    // Makes mStream, and listens to it.
    void Prepare(const std::string& inURL = {}, const qelnet::Headers& inHeaders = {}) {
        mStream = New(inURL.empty() ? mServer.Url("/file") : inURL, inHeaders);
        mCompletion.emplace(mStream);
    }

    void Start(const std::string& inURL = {}, const qelnet::Headers& inHeaders = {}) {
        Prepare(inURL, inHeaders);
        mStream->StartDownload();
        mItem = mStream->GetProgressItem();
    }

    // Chunks 0 and 2 are saved, 1 and 3 are held by the server, and 4 waits for a token.
    void StartAndStall() {
        mServer.Hold([](const auto& inRequest) {
            return RangeOf(inRequest) == "bytes=1000-1999" || RangeOf(inRequest) == "bytes=3000-3999";
        });
        Start();
        ASSERT_TRUE(mServer.WaitForHeld(2));
        ASSERT_TRUE(qeltest::WaitUntil([&] { return mItem->GetValue() > 0.4F; }));
    }

    // As the user interface does. Returns the state that the item ends in.
    utility::ProgressState Request(utility::ProgressState inState) const {
        mItem->DoPauseOrResumeProgress(inState);
        return mItem->GetProgressState();
    }

    std::string Status() const { return qelcore::string::UTF16to8(mItem->GetStatusMessage()); }

    void ExpectOnlyOutput(std::string_view inContent) const {
        EXPECT_TRUE(qeltest::ReadFile(mOutput) == inContent);
        EXPECT_EQ(ListFolder(mFolder.Path()), Names{mOutput.filename()});
    }

    void ExpectSuccess() const {
        EXPECT_TRUE(mCompletion->Await()) << Status();
        ExpectOnlyOutput(mRemote.mContent);
    }

    void ExpectFailure(const std::string& inStatusPart) const {
        EXPECT_FALSE(mCompletion->Await());
        EXPECT_PRED_FORMAT2(testing::IsSubstring, inStatusPart, Status());
        EXPECT_TRUE(mItem->IsCancelledOrFailed());
        ExpectOnlyOutput(kOldContent);
    }

    const qeltest::RangedFile mRemote{qeltest::RandomBytes(4500)};
    const qeltest::TempDir mFolder;
    const std::filesystem::path mOutput;
    const std::filesystem::path mTempFile = mOutput.native() + ".download.bin";
    qeltest::LoopbackServer mServer;
    HTTPDownloadManagerPtr mManager = boost::make_shared<HTTPDownloadManager>(2, kChunkSize);

    HTTPDownloadStreamPtr mStream;
    utility::ProgressItemP mItem;
    std::optional<Completion> mCompletion;
};

} // namespace qelappsupport::http
