#include <qelappsupport/http/src/DownloadAnswers.h>

#include <qelappsupport/corvex/defer_list.h>
#include <qelappsupport/http/src/DownloadTrace.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trace.h>
#include <qelnet/Redirect.h>
#include <qelnet/URL.h>

#include <boost/make_shared.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <utility>

namespace qelappsupport::http {
namespace {

constexpr int kStatusPartialContent = 206;

constexpr const char* kFailureOtherTag = "ETag mismatch";
constexpr const char* kFailureOtherDate = "Last-Modified mismatch";

std::uint64_t ReadSize(const qelnet::Response& inResponse) {
    const qelcore::ImmutableString range = inResponse.GetHeader(kHEADER_CONTENT_RANGE);
    if (!range.empty()) {
        const bool hasTotal = std::ranges::count(range.View(), '/') == 1;
        return hasTotal ? std::strtoull(range.c_str() + range.View().find('/') + 1, nullptr, 10) : 0;
    }
    // The length of a partial answer is that of the part.
    if (inResponse.GetStatusCode() == kStatusPartialContent) {
        return 0;
    }
    return std::strtoull(inResponse.GetHeader(qelnet::kHEADER_CONTENT_LENGTH).c_str(), nullptr, 10);
}

// Removes that number and then that text from the front, if they are there.
bool Consume(std::string_view& ioText, std::uint64_t inNumber, std::string_view inThen) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(ioText.data(), ioText.data() + ioText.size(), number);
    ioText.remove_prefix(static_cast<std::size_t>(end - ioText.data()));
    if (error != std::errc() || number != inNumber || !ioText.starts_with(inThen)) {
        return false;
    }
    ioText.remove_prefix(inThen.size());
    return true;
}

// "bytes 100-199/1000", where the total may be "*". An answer without a range claims to be the whole file.
bool NamesChunk(std::string_view inRange, const HTTPChunk& inChunk, std::uint64_t inFileSize) {
    if (inRange.empty()) {
        return inChunk.Size() == inFileSize;
    }
    inRange.remove_prefix(std::min(inRange.find_first_of("0123456789"), inRange.size()));
    return Consume(inRange, inChunk.mStartByte, "-") && Consume(inRange, inChunk.mEndByte, "/") &&
           (inRange == "*" || (Consume(inRange, inFileSize, "") && inRange.empty()));
}

std::string_view WithoutWeakMark(std::string_view inETag) {
    return inETag.substr(inETag.starts_with("W/") ? 2 : 0);
}

// Why the answer is of another version of the file than the probe's; null if nothing says so. Where both answers
// carry a tag, the tags tell: mirrors may each tag one file in their own way, but then agree on its date. Otherwise
// the dates tell, where both answers carry one.
const char* GetOtherVersionFailure(const qelnet::Response& inResponse, const AssetMeta& inAsset) {
    const qelcore::ImmutableString tag = inResponse.GetHeader(qelnet::kHEADER_ETAG);
    const qelcore::ImmutableString date = inResponse.GetHeader(kHEADER_LAST_MODIFIED);
    if (tag.empty() || inAsset.mETag.empty()) {
        const bool datesDiffer = !date.empty() && !inAsset.mLastModified.empty() && date != inAsset.mLastModified;
        return datesDiffer ? kFailureOtherDate : nullptr;
    }
    const bool tagsDiffer = WithoutWeakMark(tag) != WithoutWeakMark(inAsset.mETag);
    return tagsDiffer && (inAsset.mLastModified.empty() || date != inAsset.mLastModified) ? kFailureOtherTag : nullptr;
}

// Stands for an answer without success as an http_failure does, and keeps the answer's error too: where no HTTP
// answer came, that is the reason.
class AnswerFailure final : public corvex::failure {
public:
    AnswerFailure(const qelnet::RequestID& inID, qelnet::ResponsePtr inAnswer)
        : mID(inID), mAnswer(std::move(inAnswer)) {}

    int get_sub_type() const override { return kFailureSubType_HTTP; }

    [[noreturn]] void raise() const override {
        throw corvex::HTTPException(mID, mAnswer->GetStatusCode(), mAnswer->GetPayloadAsUTF8String());
    }

    // Like a response that the library makes itself, with no headers.
    qelnet::ResponsePtr ToResponse() const {
        return std::make_shared<qelnet::Response>(mAnswer->GetStatusCode(), qelnet::Headers(), mAnswer->GetPayload(),
                                                  mAnswer->GetError());
    }

private:
    const qelnet::RequestID mID;
    const qelnet::ResponsePtr mAnswer;
};

// A trace that is on by default says of a URL only its origin, since its path may name the user; one that is asked
// for says all of it but the parts that may hold secrets.
std::string MaskHeader(std::string_view inName, std::string_view inValue, int inLevel) {
    if (inName.find("COOKIE") != std::string_view::npos) {
        const std::size_t nameEnd = inValue.find_first_of("=;");
        const bool hasName = nameEnd != std::string_view::npos && inValue[nameEnd] == '=';
        return fmt::format("{}***", inValue.substr(0, hasName ? nameEnd + 1 : 0));
    }
    const bool holdsURL = inName.ends_with("LOCATION") || inValue.find("://") != std::string_view::npos;
    if (!holdsURL) {
        return std::string(inValue);
    }
    if (inLevel <= kDownloadError) {
        return qelnet::GetOriginText(qelnet::URL(inValue)).value_or("***");
    }
    return qelnet::MaskURL(inValue);
}

std::string DescribeResponse(std::string_view inLabel, const qelnet::RequestID& inID,
                             const qelnet::Response& inResponse, int inLevel) {
    std::string line =
        fmt::format("{}, status_code: {}, requestUID: {}", inLabel, inResponse.GetStatusCode(), inID.AsUTF8String());
    for (const auto& [name, value] : inResponse.GetHeaders()) {
        line += fmt::format(", {}={}", name.View(), MaskHeader(name, value, inLevel));
    }
    return line + '\n';
}

} // namespace

AssetMeta ReadAssetMeta(const qelnet::Response& inResponse) {
    return {ReadSize(inResponse), inResponse.GetHeader(qelnet::kHEADER_ETAG),
            inResponse.GetHeader(kHEADER_LAST_MODIFIED)};
}

bool IsRedirectToNonHTTP(const qelnet::URL& inURL, const qelnet::Response& inResponse) {
    return inResponse.GetError() == qelnet::Error::kBadRedirect &&
           !qelnet::GetRedirectTarget(inURL, inResponse.GetHeaders());
}

corvex::failure_ptr CheckChunk(const qelnet::Response& inResponse, const HTTPChunk& inChunk, const AssetMeta& inAsset) {
    const std::size_t bodySize = qelnet::GetBytes(inResponse.GetPayload()).size();
    if (bodySize == 0 && inResponse.GetError() != qelnet::Error::kBodyTooLarge) {
        return corvex::make_message_failure("body.empty()");
    }
    if (bodySize == 0 || bodySize != inChunk.Size()) {
        QEL_ASSERT_AS(false, "inBodySize == inSize");
        return corvex::make_message_failure("inBodySize != inSize");
    }
    if (!NamesChunk(inResponse.GetHeader(kHEADER_CONTENT_RANGE), inChunk, inAsset.mSize)) {
        return corvex::make_message_failure("content range mismatch");
    }
    // A file that comes in one piece cannot be a mixture.
    const char* const otherVersion =
        inChunk.Size() != inAsset.mSize ? GetOtherVersionFailure(inResponse, inAsset) : nullptr;
    return otherVersion ? corvex::make_message_failure(otherVersion) : nullptr;
}

void TraceResponse(std::string_view inLabel, const qelnet::RequestID& inID, const qelnet::Response& inResponse) {
    const int level =
        inResponse.HasSuccessStatus() || inResponse.HasRedirectStatus() ? kDownloadCourse : kDownloadError;
    QEL_TRACE(level, kDownloadTrace, DescribeResponse(inLabel, inID, inResponse, level));
}

corvex::failure_ptr MakeAnswerFailure(const qelnet::RequestID& inID, const qelnet::ResponsePtr& inAnswer) {
    return boost::make_shared<AnswerFailure>(inID, inAnswer);
}

qelnet::ResponsePtr FailureToResponse(const corvex::failure& inFailure) {
    if (const auto* first = dynamic_cast<const corvex::FirstError*>(&inFailure)) {
        if (const auto* member = dynamic_cast<const corvex::failure*>(first->member_failure.get())) {
            return FailureToResponse(*member);
        }
    }
    if (const auto* answer = dynamic_cast<const AnswerFailure*>(&inFailure)) {
        return answer->ToResponse();
    }
    if (const auto* http = dynamic_cast<const corvex::http_failure*>(&inFailure)) {
        return qelnet::MakeLocalResponse(http->status, http->text);
    }
    if (const auto* message = dynamic_cast<const corvex::message_failure*>(&inFailure)) {
        return qelnet::MakeLocalResponse(qelnet::kStatusNoAnswer, message->text);
    }
    const int code = dynamic_cast<const corvex::errcode_failure&>(inFailure).code;
    return qelnet::MakeLocalResponse(qelnet::kStatusNoAnswer, fmt::format("error_code={}", code));
}

} // namespace qelappsupport::http
