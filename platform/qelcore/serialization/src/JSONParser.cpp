#include <qelcore/serialization/JSON.h>

#include <boost/json/basic_parser_impl.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <memory>
#include <unordered_map>

namespace qelcore::serialization {
namespace {

// Builds a value from the parser's events. A text or a number may arrive in several parts. Of an array that a cap
// names, the elements beyond it are checked by the parser and never built, and so are the members that its reader
// does not read and the values of a container that exceeds its allowance.
class Builder {
public:
    using Text = boost::json::string_view;
    using Error = boost::json::error_code;

    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_array_size = max_object_size;
    static constexpr std::size_t max_key_size = max_object_size;
    static constexpr std::size_t max_string_size = max_object_size;

    explicit Builder(const ArrayCap* inCap) : mCap(inCap), mShared(inCap ? std::make_unique<Shared>() : nullptr) {}

    JSONValuePtr TakeRoot() { return std::move(mValues.back()); }

    bool on_document_begin(Error&) { return true; }
    bool on_document_end(Error&) { return true; }
    bool on_comment_part(Text, Error&) { return true; }
    bool on_comment(Text, Error&) { return true; }
    bool on_object_begin(Error&) { return Open(true); }
    bool on_array_begin(Error&) { return Open(false); }

    bool on_object_end(std::size_t inCount, Error&) {
        std::size_t kept = inCount;
        if (Close(kept, true)) {
            return true;
        }
        grammar::object object;
        for (; kept > 0; --kept, mKeys.pop_back(), mValues.pop_back()) {
            object.try_emplace(std::move(mKeys.back()), std::move(mValues.back())); // backwards: the last one wins
        }
        return object.empty() ? PushShared(&Shared::mEmptyObject, std::move(object)) : Push(std::move(object));
    }

    bool on_array_end(std::size_t inCount, Error&) {
        std::size_t kept = inCount;
        if (Close(kept, false)) {
            return true;
        }
        const auto first = mValues.end() - static_cast<std::ptrdiff_t>(kept);
        grammar::array array(std::make_move_iterator(first), std::make_move_iterator(mValues.end()));
        mValues.erase(first, mValues.end());
        return array.empty() ? PushShared(&Shared::mEmptyArray, std::move(array)) : Push(std::move(array));
    }

    bool on_key_part(Text inPart, std::size_t, Error&) { return IsLeftOut() || Keep(inPart); }
    bool on_string_part(Text inPart, std::size_t, Error&) { return IsLeftOut() || Keep(inPart); }
    bool on_number_part(Text inPart, Error&) { return IsLeftOut() || Keep(inPart); }

    bool on_key(Text inLast, std::size_t, Error&) {
        if (IsLeftOut()) {
            return true;
        }
        UTF8String key = Join(inLast);
        if (!mFrames.empty() && !IsRead(mFrames.back(), key)) {
            mFrames.back().mLeaveOutNext = true;
            return true;
        }
        mKeys.push_back(std::move(key));
        return true;
    }

    bool on_string(Text inLast, std::size_t, Error&) {
        if (LeaveOut()) {
            return true;
        }
        UTF8String text = Join(inLast);
        if (!mShared || text.size() > kMaxSharedTextSize) {
            return Push(std::move(text));
        }
        JSONValuePtr& shared = mShared->mShortTexts[text]; // before the text is moved into the argument
        return PushShared(shared, std::move(text));
    }

    bool on_int64(std::int64_t inValue, Text, Error&) {
        if (LeaveOut()) {
            return true;
        }
        const auto index = static_cast<std::uint64_t>(inValue);
        if (!mShared || index >= mShared->mSmallIntegers.size()) {
            return Push(inValue);
        }
        return PushShared(mShared->mSmallIntegers[index], inValue);
    }

    bool on_uint64(std::uint64_t inValue, Text, Error&) { return LeaveOut() || Push(inValue); }
    bool on_bool(bool inValue, Error&) {
        return LeaveOut() || PushShared(inValue ? &Shared::mTrue : &Shared::mFalse, inValue);
    }
    bool on_null(Error&) { return LeaveOut() || PushShared(&Shared::mNull, JSONValue()); }

    // The parser's own value may be off in the last digit; it stands only where the number is out of range.
    bool on_double(double inValue, Text inLast, Error&) {
        if (LeaveOut()) {
            return true;
        }
        const UTF8String digits = Join(inLast);
        std::from_chars(digits.data(), digits.data() + digits.size(), inValue);
        return Push(inValue);
    }

private:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    // A container that is being built.
    struct Frame {
        bool mMayHoldCap = false; // An object whose member the cap may name.
        bool mLeaveOutNext = false;
        std::size_t mRoom = kNone;
        std::size_t mValues = 0; // Ended so far, those left out included.
        std::size_t mLeftOut = 0;
        const std::optional<std::span<const std::string_view>>* mReads = nullptr; // Null: every member.
    };

    bool IsRead(const Frame& inFrame, std::string_view inKey) const {
        if (!inFrame.mReads || !*inFrame.mReads) {
            return true;
        }
        if (inFrame.mMayHoldCap &&
            (inKey == mCap->mMember || (mFrames.size() == 1 && inKey == detail::kWrappedObjectMember))) {
            return true;
        }
        const std::span<const std::string_view> reads = **inFrame.mReads;
        return std::find(reads.begin(), reads.end(), inKey) != reads.end();
    }

    // Whether the container that holds the allowance has spent it.
    bool IsSpent() const {
        return mAllowanceFrame != kNone && (mBuilt >= mCap->mMaxValuesEach || mBuiltInAll >= mCap->mMaxValuesInAll);
    }

    // Whether what arrives now belongs to a value that is left out.
    bool IsLeftOut() const {
        if (mSkipDepth > 0 || IsSpent()) {
            return true;
        }
        return !mFrames.empty() && (mFrames.back().mLeaveOutNext || mFrames.back().mValues >= mFrames.back().mRoom);
    }

    // For a value that ends now: true if it is left out, which is then counted.
    bool LeaveOut() {
        if (!IsLeftOut()) {
            return false;
        }
        mParts.clear();
        if (mSkipDepth == 0) {
            mOverspent = mOverspent || IsSpent();
            Count(true);
        }
        return true;
    }

    void Count(bool inLeftOut) {
        if (!mFrames.empty()) {
            ++mFrames.back().mValues;
            mFrames.back().mLeftOut += inLeftOut ? 1 : 0;
            mFrames.back().mLeaveOutNext = false;
        }
    }

    bool Open(bool inIsObject) {
        if (!mCap) {
            return true;
        }
        if (IsLeftOut()) {
            mOverspent = mOverspent || (mSkipDepth == 0 && IsSpent());
            ++mSkipDepth;
            return true;
        }
        Frame frame;
        bool isAllowanceHolder = false;
        if (mFrames.empty()) {
            frame.mMayHoldCap = inIsObject;
            frame.mReads = &mCap->mListHolderMembers;
        } else if (mFrames.back().mMayHoldCap) {
            const UTF8String& key = mKeys.back();
            if (!inIsObject && key == mCap->mMember) {
                frame.mRoom = mCap->mMaxElements;
            }
            frame.mMayHoldCap = inIsObject && mFrames.size() == 1 && key == detail::kWrappedObjectMember;
            frame.mReads = frame.mMayHoldCap ? &mCap->mListHolderMembers : nullptr;
            isAllowanceHolder = frame.mRoom == kNone && !frame.mMayHoldCap;
        } else if (mFrames.back().mRoom != kNone) {
            frame.mReads = inIsObject ? &mCap->mElementMembers : nullptr;
            isAllowanceHolder = true;
        }
        if (isAllowanceHolder && mAllowanceFrame == kNone) {
            mAllowanceFrame = mFrames.size();
            mBuilt = 0;
            mOverspent = false;
        }
        mFrames.push_back(frame);
        return true;
    }

    // True if the container that ends was left out. Otherwise ioKept, its count of values, becomes the count of those
    // that were built.
    bool Close(std::size_t& ioKept, bool inIsObject) {
        if (!mCap) {
            return false;
        }
        if (mSkipDepth > 0) {
            if (--mSkipDepth == 0) {
                Count(true);
            }
            return true;
        }
        ioKept -= mFrames.back().mLeftOut;
        mFrames.pop_back();
        if (mFrames.size() != mAllowanceFrame) {
            return false;
        }
        mAllowanceFrame = kNone;
        if (!mOverspent) {
            return false;
        }
        // What was built of it is dropped: read whole, it would be wrong. It stays of its kind, so that a reader that
        // expects the other kind still refuses it.
        mValues.erase(mValues.end() - static_cast<std::ptrdiff_t>(ioKept), mValues.end());
        if (inIsObject) {
            mKeys.erase(mKeys.end() - static_cast<std::ptrdiff_t>(ioKept), mKeys.end());
            PushShared(&Shared::mEmptyObject, grammar::object());
        } else {
            PushShared(&Shared::mEmptyArray, grammar::array());
        }
        mParts.clear();
        return true;
    }

    bool Keep(Text inPart) {
        mParts.append(inPart.data(), inPart.size());
        return true;
    }

    UTF8String Join(Text inLast) {
        Keep(inLast);
        return std::exchange(mParts, {});
    }

    bool Push(JSONValue inValue) { return PushBuilt(std::make_shared<JSONValue>(std::move(inValue))); }

    bool PushBuilt(JSONValuePtr inValue) {
        mValues.push_back(std::move(inValue));
        mParts.clear();
        Count(false);
        CountBuilt();
        return true;
    }

    void CountBuilt() {
        if (mAllowanceFrame != kNone) {
            ++mBuilt;
            ++mBuiltInAll;
        }
    }

    // A capped document is read, never changed, so its reader can be handed one copy of each of the values that cost
    // the fewest bytes to send and the most to build.
    struct Shared {
        JSONValuePtr mNull, mTrue, mFalse, mEmptyObject, mEmptyArray;
        std::array<JSONValuePtr, 1024> mSmallIntegers;
        std::unordered_map<UTF8String, JSONValuePtr> mShortTexts;
    };
    // There are few texts this short, so sharing them all costs little more than a table.
    static constexpr std::size_t kMaxSharedTextSize = 2;

    bool PushShared(JSONValuePtr Shared::*inValueOfShared, JSONValue inValue) {
        return mShared ? PushShared(mShared.get()->*inValueOfShared, std::move(inValue)) : Push(std::move(inValue));
    }

    bool PushShared(JSONValuePtr& ioShared, JSONValue inValue) {
        if (!ioShared) {
            ioShared = std::make_shared<JSONValue>(std::move(inValue));
        }
        return PushBuilt(ioShared);
    }

    const ArrayCap* const mCap;
    const std::unique_ptr<Shared> mShared; // Only for a capped document.
    std::vector<Frame> mFrames;            // The containers that are still open, innermost last.
    std::size_t mSkipDepth = 0;            // Containers open inside a value that is left out.

    // The container whose values count against the allowance, by its place in mFrames, what it has built and what all
    // such containers have. Once it has spent an allowance, whatever more it holds is left out, and so at its end is
    // all of it.
    std::size_t mAllowanceFrame = kNone;
    std::size_t mBuilt = 0;
    std::size_t mBuiltInAll = 0;
    bool mOverspent = false;

    // The keys and values of the containers that are still open, innermost last.
    std::vector<UTF8String> mKeys;
    std::vector<JSONValuePtr> mValues;
    UTF8String mParts;
};

struct Parsed {
    JSONValuePtr mValue; // null after an error
    boost::json::error_code mError;
    std::size_t mOffset = 0;
};

Parsed Parse(std::string_view inText, const ArrayCap* inCap) {
    boost::json::parse_options options;
    options.max_depth = kMaxJSONDepth;
    boost::json::basic_parser<Builder> parser(options, inCap);

    Parsed parsed;
    parsed.mOffset = parser.write_some(false, inText.data(), inText.size(), parsed.mError);
    if (!parsed.mError && parsed.mOffset < inText.size()) {
        parsed.mError = boost::json::error::extra_data;
    }
    if (!parsed.mError) {
        parsed.mValue = parser.handler().TakeRoot();
    }
    return parsed;
}

} // namespace

JSONValuePtr JSONParse(std::string_view inText) {
    return Parse(inText, nullptr).mValue;
}

JSONValuePtr detail::JSONParseCapped(std::string_view inText, const ArrayCap& inCap) {
    return Parse(inText, &inCap).mValue;
}

JSONValue JSONParseOrThrow(std::string_view inText) {
    const Parsed parsed = Parse(inText, nullptr);
    if (!parsed.mValue) {
        throw parse_exception(
            fmt::format("JSON not well-formed: {} at byte {}", parsed.mError.message(), parsed.mOffset));
    }
    return std::move(*parsed.mValue);
}

} // namespace qelcore::serialization
