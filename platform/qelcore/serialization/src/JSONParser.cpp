#include <qelcore/serialization/JSON.h>

#include <qelcore/debug/Assert.h>

#include <boost/core/demangle.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

namespace qelcore::serialization {
namespace {

// Builds a value from the parser's events. A text or a number may arrive in several parts.
class Builder {
public:
    using Text = boost::json::string_view;
    using Error = boost::json::error_code;

    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_array_size = max_object_size;
    static constexpr std::size_t max_key_size = max_object_size;
    static constexpr std::size_t max_string_size = max_object_size;

    JSONValuePtr TakeRoot() { return std::move(mValues.back()); }

    bool on_document_begin(Error&) { return true; }
    bool on_document_end(Error&) { return true; }
    bool on_comment_part(Text, Error&) { return true; }
    bool on_comment(Text, Error&) { return true; }
    bool on_object_begin(Error&) { return true; }
    bool on_array_begin(Error&) { return true; }
    bool on_object_end(std::size_t inCount, Error&) { return Push(TakeObject(inCount)); }
    bool on_array_end(std::size_t inCount, Error&) { return Push(TakeArray(inCount)); }

    bool on_key_part(Text inPart, std::size_t, Error&) { return Keep(inPart); }
    bool on_string_part(Text inPart, std::size_t, Error&) { return Keep(inPart); }
    bool on_number_part(Text inPart, Error&) { return Keep(inPart); }

    bool on_key(Text inLast, std::size_t, Error&) {
        mKeys.push_back(Join(inLast));
        return true;
    }

    bool on_string(Text inLast, std::size_t, Error&) { return Push(Join(inLast)); }
    bool on_int64(std::int64_t inValue, Text, Error&) { return Push(inValue); }
    bool on_uint64(std::uint64_t inValue, Text, Error&) { return Push(inValue); }
    bool on_bool(bool inValue, Error&) { return Push(inValue); }
    bool on_null(Error&) { return Push(JSONValue()); }
    bool on_double(double inValue, Text inLast, Error&) { return Push(ReadDouble(inValue, inLast)); }

protected:
    bool Keep(Text inPart) {
        mParts.append(inPart.data(), inPart.size());
        return true;
    }

    UTF8String Join(Text inLast) {
        Keep(inLast);
        return std::exchange(mParts, {});
    }

    // The parser's own value may be off in the last digit; it stands only where the number is out of range.
    double ReadDouble(double inValue, Text inLast) {
        const UTF8String digits = Join(inLast);
        std::from_chars(digits.data(), digits.data() + digits.size(), inValue);
        return inValue;
    }

    // The last inCount keys and values, as the object that they make.
    grammar::object TakeObject(std::size_t inCount) {
        grammar::object object;
        for (; inCount > 0; --inCount, mKeys.pop_back(), mValues.pop_back()) {
            object.try_emplace(std::move(mKeys.back()), std::move(mValues.back())); // backwards: the last one wins
        }
        return object;
    }

    grammar::array TakeArray(std::size_t inCount) {
        const auto first = mValues.end() - static_cast<std::ptrdiff_t>(inCount);
        grammar::array array(std::make_move_iterator(first), std::make_move_iterator(mValues.end()));
        mValues.erase(first, mValues.end());
        return array;
    }

    bool Push(JSONValue inValue) { return Push(std::make_shared<JSONValue>(std::move(inValue))); }

    bool Push(JSONValuePtr inValue) {
        mValues.push_back(std::move(inValue));
        mParts.clear();
        return true;
    }

    void PushKey(UTF8String inKey) { mKeys.push_back(std::move(inKey)); }
    void DropParts() { mParts.clear(); }

private:
    // The keys and values of the containers that are still open, innermost last.
    std::vector<UTF8String> mKeys;
    std::vector<JSONValuePtr> mValues;
    UTF8String mParts;
};

// Builds what a filter lets through. A value that it leaves out is still checked by the parser, byte by byte, but its
// events build nothing. Past a budget, it stops the parse.
class FilteredBuilder : public Builder {
public:
    // A builder that shares builds one copy of each alike small value, for a reader that never changes them.
    FilteredBuilder(const JSONFilter& inFilter, bool inShares) : mRootFilter(inFilter), mShares(inShares) {}

    // The budget that stopped the parse, if one did.
    std::optional<std::size_t> PassedBudget() const { return mPassedBudget; }

    bool on_object_begin(Error&) { return Open(true); }
    bool on_array_begin(Error&) { return Open(false); }

    bool on_object_end(std::size_t, Error& outError) {
        if (CloseLeftOut()) {
            return true;
        }
        grammar::object object = TakeObject(Close());
        return object.empty() ? PushShared(mShared.mEmptyObject, std::move(object), outError)
                              : PushBuilt(std::move(object), outError);
    }

    bool on_array_end(std::size_t, Error& outError) {
        if (CloseLeftOut()) {
            return true;
        }
        grammar::array array = TakeArray(Close());
        return array.empty() ? PushShared(mShared.mEmptyArray, std::move(array), outError)
                             : PushBuilt(std::move(array), outError);
    }

    bool on_key_part(Text inPart, std::size_t, Error&) { return mSkipDepth > 0 || Keep(inPart); }
    bool on_string_part(Text inPart, std::size_t, Error&) { return IsLeftOut() || Keep(inPart); }
    bool on_number_part(Text inPart, Error&) { return IsLeftOut() || Keep(inPart); }

    bool on_key(Text inLast, std::size_t, Error&) {
        if (mSkipDepth > 0) {
            return true;
        }
        UTF8String key = Join(inLast);
        Frame& frame = mFrames.back();
        frame.mNext = nullptr;
        if (frame.mFilter) {
            const std::span<const JSONFilter::Member> members = frame.mFilter->mMembers;
            const auto member = std::find_if(members.begin(), members.end(),
                                             [&](const JSONFilter::Member& inMember) { return inMember.mName == key; });
            frame.mLeaveOutNext = member == members.end() && !frame.mFilter->mBuildsOtherMembers;
            frame.mNext = member == members.end() ? nullptr : member->mFilter;
        }
        if (!frame.mLeaveOutNext) {
            PushKey(std::move(key));
        }
        return true;
    }

    bool on_string(Text inLast, std::size_t, Error& outError) {
        if (LeaveOut()) {
            return true;
        }
        UTF8String text = Join(inLast);
        if (text.size() > kMaxSharedTextSize) {
            return PushBuilt(std::move(text), outError);
        }
        JSONValuePtr& shared = mShared.mShortTexts[text]; // before the text is moved into the argument
        return PushShared(shared, std::move(text), outError);
    }

    bool on_int64(std::int64_t inValue, Text, Error& outError) {
        if (LeaveOut()) {
            return true;
        }
        const auto index = static_cast<std::uint64_t>(inValue);
        return index < mShared.mSmallIntegers.size() ? PushShared(mShared.mSmallIntegers[index], inValue, outError)
                                                     : PushBuilt(inValue, outError);
    }

    bool on_uint64(std::uint64_t inValue, Text, Error& outError) { return LeaveOut() || PushBuilt(inValue, outError); }
    bool on_bool(bool inValue, Error& outError) {
        return LeaveOut() || PushShared(inValue ? mShared.mTrue : mShared.mFalse, inValue, outError);
    }
    bool on_null(Error& outError) { return LeaveOut() || PushShared(mShared.mNull, JSONValue(), outError); }
    bool on_double(double inValue, Text inLast, Error& outError) {
        return LeaveOut() || PushBuilt(ReadDouble(inValue, inLast), outError);
    }

private:
    // A container that is being built.
    struct Frame {
        const JSONFilter* mFilter = nullptr; // Null: built whole.
        bool mIsObject = false;
        std::size_t mKept = 0;             // Its values that were built.
        std::size_t mEnded = 0;            // Its values that have ended, those left out included.
        const JSONFilter* mNext = nullptr; // Of the member whose key came last.
        bool mLeaveOutNext = false;
        std::size_t mBuilt = 0; // Values built within it, at every depth.
        std::size_t mMaxValues = JSONFilter::kUnbounded;
    };

    // Whether what arrives now belongs to a value that is left out.
    bool IsLeftOut() const {
        if (mSkipDepth > 0) {
            return true;
        }
        if (mFrames.empty()) {
            return false;
        }
        const Frame& frame = mFrames.back();
        return frame.mIsObject ? frame.mLeaveOutNext : frame.mFilter && frame.mEnded >= frame.mFilter->mMaxElements;
    }

    // For a value that ends now: true if it is left out.
    bool LeaveOut() {
        if (!IsLeftOut()) {
            return false;
        }
        DropParts();
        if (mSkipDepth == 0) {
            EndValue();
        }
        return true;
    }

    void EndValue() {
        if (!mFrames.empty()) {
            ++mFrames.back().mEnded;
            mFrames.back().mLeaveOutNext = false;
        }
    }

    bool Open(bool inIsObject) {
        if (IsLeftOut()) {
            ++mSkipDepth;
            return true;
        }
        Frame frame{.mIsObject = inIsObject};
        if (mFrames.empty()) {
            frame.mFilter = &mRootFilter;
        } else if (const Frame& outer = mFrames.back(); outer.mIsObject) {
            frame.mFilter = outer.mNext;
        } else {
            frame.mFilter = outer.mFilter ? outer.mFilter->mElements : nullptr;
        }
        frame.mMaxValues = frame.mFilter ? frame.mFilter->mMaxValues : JSONFilter::kUnbounded;
        mFrames.push_back(frame);
        return true;
    }

    // True if the container that ends was left out.
    bool CloseLeftOut() {
        if (mSkipDepth == 0) {
            return false;
        }
        if (--mSkipDepth == 0) {
            EndValue();
        }
        return true;
    }

    // The count of the values that the container that ends has built.
    std::size_t Close() {
        const std::size_t kept = mFrames.back().mKept;
        mFrames.pop_back();
        return kept;
    }

    template <typename Value>
    bool PushBuilt(Value&& inValue, Error& outError) {
        return Count(outError) && Push(std::forward<Value>(inValue)) && Ended();
    }

    // A filtered document is read, never changed, so its reader can be handed one copy of each of the values that
    // cost the fewest bytes to send and the most to build. A reader that may change them gets copies of its own.
    bool PushShared(JSONValuePtr& ioShared, JSONValue inValue, Error& outError) {
        if (!mShares) {
            return PushBuilt(std::move(inValue), outError);
        }
        if (!ioShared) {
            ioShared = std::make_shared<JSONValue>(std::move(inValue));
        }
        return PushBuilt(ioShared, outError);
    }

    // Counts a value that is about to be built against the budget of each container that holds it.
    bool Count(Error& outError) {
        for (Frame& frame : mFrames) {
            if (++frame.mBuilt > frame.mMaxValues) {
                mPassedBudget = frame.mMaxValues;
                outError = boost::json::error::exception;
                return false;
            }
        }
        return true;
    }

    bool Ended() {
        if (!mFrames.empty()) {
            ++mFrames.back().mKept;
        }
        EndValue();
        return true;
    }

    struct Shared {
        JSONValuePtr mNull, mTrue, mFalse, mEmptyObject, mEmptyArray;
        std::array<JSONValuePtr, 1024> mSmallIntegers;
        std::unordered_map<UTF8String, JSONValuePtr> mShortTexts;
    };
    // There are few texts this short, so sharing them all costs little more than a table.
    static constexpr std::size_t kMaxSharedTextSize = 2;

    const JSONFilter& mRootFilter;
    const bool mShares;
    Shared mShared;
    std::vector<Frame> mFrames; // The containers that are being built, innermost last.
    std::size_t mSkipDepth = 0; // Containers open inside a value that is left out.
    std::optional<std::size_t> mPassedBudget;
};

struct Parsed {
    JSONValuePtr mValue; // null after an error
    boost::json::error_code mError;
    std::size_t mOffset = 0;
    std::optional<std::size_t> mPassedBudget; // Of a filtered parse that a budget stopped.
};

template <typename Handler, typename... Filter>
Parsed Parse(std::string_view inText, const Filter&... inFilter) {
    boost::json::parse_options options;
    options.max_depth = kMaxJSONDepth;
    boost::json::basic_parser<Handler> parser(options, inFilter...);

    Parsed parsed;
    parsed.mOffset = parser.write_some(false, inText.data(), inText.size(), parsed.mError);
    if (!parsed.mError && parsed.mOffset < inText.size()) {
        parsed.mError = boost::json::error::extra_data;
    }
    if (!parsed.mError) {
        parsed.mValue = parser.handler().TakeRoot();
    }
    if constexpr (std::same_as<Handler, FilteredBuilder>) {
        parsed.mPassedBudget = parser.handler().PassedBudget();
    }
    return parsed;
}

[[noreturn]] void ThrowMalformed(const boost::json::error_code& inError, std::size_t inOffset) {
    throw parse_exception(fmt::format("JSON not well-formed: {} at byte {}", inError.message(), inOffset));
}

[[noreturn]] void ThrowPastBudget(std::size_t inBudget, std::size_t inOffset) {
    throw parse_exception(fmt::format(
        "JSON holds more than its reader takes: over {} values in one container at byte {}", inBudget, inOffset));
}

// A filtered parse whose value is null if the text is malformed; past a budget, it throws.
Parsed ParseFiltered(std::string_view inText, const JSONFilter& inFilter, bool inShares = true) {
    Parsed parsed = Parse<FilteredBuilder>(inText, inFilter, inShares);
    if (parsed.mPassedBudget) {
        ThrowPastBudget(*parsed.mPassedBudget, parsed.mOffset);
    }
    return parsed;
}

JSONValuePtr ParseFilteredOrThrow(std::string_view inText, const JSONFilter& inFilter, bool inShares) {
    Parsed parsed = ParseFiltered(inText, inFilter, inShares);
    if (!parsed.mValue) {
        ThrowMalformed(parsed.mError, parsed.mOffset);
    }
    return std::move(parsed.mValue);
}

} // namespace

JSONValuePtr JSONParse(std::string_view inText) {
    return Parse<Builder>(inText).mValue;
}

JSONValue JSONParseOrThrow(std::string_view inText) {
    const auto parsed = Parse<Builder>(inText);
    if (!parsed.mValue) {
        ThrowMalformed(parsed.mError, parsed.mOffset);
    }
    return std::move(*parsed.mValue);
}

std::shared_ptr<const JSONValue> JSONParseFiltered(std::string_view inText, const JSONFilter& inFilter) {
    return ParseFilteredOrThrow(inText, inFilter, true);
}

JSONValuePtr detail::ParseWithBudget(std::string_view inText, std::size_t inMaxValues) {
    return ParseFilteredOrThrow(inText, {.mMaxValues = inMaxValues}, false);
}

std::shared_ptr<const JSONValue> detail::ParseSerialized(std::string_view inText, const char* inTypeName,
                                                         const JSONFilter* inFilter) {
    std::shared_ptr<const JSONValue> root = inFilter ? ParseFiltered(inText, *inFilter).mValue : JSONParse(inText);
    QEL_ASSERT_AS(root, "v", boost::core::demangle(inTypeName));
    if (!root) {
        throw parse_exception("JSON not well-formed");
    }
    if (const auto* object = boost::any_cast<grammar::object>(root.get())) {
        if (const auto wrapped = object->find(kWrappedObjectMember); wrapped != object->end()) {
            return wrapped->second;
        }
    }
    return root;
}

} // namespace qelcore::serialization
