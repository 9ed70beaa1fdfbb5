/*
 * Builds the JSON objects that describe diagnostics: DescribeRecord() for a log message and
 * DescribeTrail() for a checkpoint with its call stack. Both redact the dictionary they are given
 * before reading it, limit the number of stack frames and leave out an empty stack. They differ in
 * the rest of the data: the payload of a record keeps its value types under shortened names, while
 * the entries of a trail become text under their full keys.
 */
#include <qelappsupport/analytics/src/shipping/DiagnosticEvents.h>

#include <qelcore/string/Numbers.h>
#include <qelcore/threads/NamedThread.h>

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

namespace qelappsupport::analytics {
namespace {

using namespace qelcore::serialization;
using qelcore::utility::Dictionary;
namespace debug = qelcore::debug;

constexpr std::size_t kMaxPayloadEntries = 16;
constexpr std::size_t kMaxRecordFrames = 10;
constexpr std::size_t kMaxTrailFrames = 32;

// The service knows these two entries of a trail by the names that they have on it.
static_assert(std::string_view(debug::mirel::kCheckpointCategory) == "category");
static_assert(std::string_view(debug::kDebugTimestamp) == "timestamp");

// The span refers to the caller's vector and copies nothing, so the vector must outlive it. The
// minimum is needed because first() may not ask for more elements than there are.
template <typename T>
std::span<const T> AtMost(std::size_t inLimit, const std::vector<T>& inElements) {
    return std::span(inElements).first(std::min(inLimit, inElements.size()));
}

// Takes its argument by value, so the redaction changes a copy and not the message or trail of the
// caller.
Dictionary Redacted(Dictionary inDictionary) {
    inDictionary.Redact();
    return inDictionary;
}

// Turns "user-id_2" into "userid2". The explicit ranges don't depend on the locale, and they drop
// each byte of a non-ASCII character.
std::string KeepLettersAndDigits(std::string inKey) {
    std::erase_if(inKey, [](char inChar) {
        return !((inChar >= 'a' && inChar <= 'z') || (inChar >= 'A' && inChar <= 'Z') ||
                 (inChar >= '0' && inChar <= '9'));
    });
    return inKey;
}

grammar::object DescribePayload(const Dictionary& inPayload) {
    grammar::object payload;
    for (const auto& [key, value] : Redacted(inPayload)) {
        const std::string name = KeepLettersAndDigits(key.ToString());
        // A key made up of other characters only, such as "--", has no name left and is skipped
        // without using up one of the 16 places.
        if (!name.empty() && payload.size() < kMaxPayloadEntries) {
            std::visit([&](const auto& inValue) { AddToObject(payload, name, inValue); }, value.AsVariant());
        }
    }
    return payload;
}

// Visitor that brings a count of whichever stored type to 32 bits. For a double, 7.9 gives 7,
// while NaN and 3e9 fail the range test and give 0, since converting them would be undefined.
struct ReadCount {
    std::int32_t operator()(std::integral auto inNumber) const { return static_cast<std::int32_t>(inNumber); }

    std::int32_t operator()(double inNumber) const {
        return std::abs(inNumber) <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(inNumber) : 0;
    }

    std::int32_t operator()(const qelcore::ImmutableString& inText) const {
        return qelcore::string::ReadLeadingInteger(inText);
    }
};

std::string DescribeFrame(const void* inAddress) {
    auto name = debug::StackFrameFunctionName(inAddress);
    return name ? std::move(*name) : fmt::format("??? <{}>", reinterpret_cast<std::intptr_t>(inAddress));
}

} // namespace

grammar::object DescribeRecord(const qelcore::logging::LogMessage& inRecord, std::uint64_t inCount) {
    grammar::object event;
    AddToObject(event, "event.level", qelcore::logging::ConvertLogLevelToText(inRecord.mLevel));
    AddToObject(event, "event.count", inCount);
    AddToObject(event, "event.message", inRecord.mMessage);
    AddToObject(event, "event.payload", DescribePayload(inRecord.mPayload));
    AddToObject(event, "event.type", inRecord.mCategory);
    AddToObject(event, "qel.ops.source_file", inRecord.mSourceFile);
    AddToObject(event, "qel.ops.source_line", inRecord.mSourceLine);
    AddToObject(event, "qel.ops.source_function", inRecord.mFunction);
    AddToObject(event, "qel.ops.processID", qelcore::threads::GetCurrentProcessID());
    AddToObject(event, "qel.ops.threadID", std::to_string(inRecord.mThreadID));
    if (!inRecord.mThreadName.empty()) {
        AddToObject(event, "qel.ops.thread_name", inRecord.mThreadName);
    }

    const auto first = AtMost(kMaxRecordFrames, inRecord.mStackFrames);
    // The list ends at the first empty frame, even if others follow: "a", "b", "", "c" gives "a"
    // and "b". The limit is applied first, so the search covers ten frames at most.
    const std::vector<std::string> frames(first.begin(), std::ranges::find(first, ""));
    if (!frames.empty()) {
        AddToObject(event, "qel.ops.stack_frame", frames);
    }
    return event;
}

grammar::object DescribeTrail(const debug::mirel::Trail& inTrail) {
    const Dictionary checkpoint = Redacted(inTrail.mCheckpoint);

    grammar::object event;
    if (const auto name = checkpoint.GetText(debug::mirel::kCheckpointName)) {
        AddToObject(event, "event.message", *name);
    }

    grammar::object info;
    for (const auto& [key, value] : checkpoint) {
        // The count moves to the event itself and doesn't appear in "info", unlike the name, which
        // appears in both.
        if (key == debug::kAssertCount) {
            AddToObject(event, "event.count", std::visit(ReadCount(), value.AsVariant()));
        } else if (value.IsRedacted() && !value.RedactionMetadata().empty()) {
            AddToObject(info, "redacted-" + key.ToString(), value.RedactionMetadata());
        } else {
            AddToObject(info, key, value.AsText());
        }
    }
    AddToObject(event, "info", std::move(info));

    grammar::array frames;
    // Cut to the limit before the loop, so that names are looked up only for frames that are
    // reported.
    for (const void* address : AtMost(kMaxTrailFrames, inTrail.mCallStack)) {
        AppendToArray(frames, DescribeFrame(address));
    }
    if (!frames.empty()) {
        AddToObject(event, "callstack", std::move(frames));
    }
    return event;
}

} // namespace qelappsupport::analytics
