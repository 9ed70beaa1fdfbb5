#include <qelcore/serialization/JSON.h>

#include <boost/json/basic_parser_impl.hpp>
#include <fmt/core.h>

#include <charconv>
#include <limits>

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

    bool on_object_end(std::size_t inCount, Error&) {
        grammar::object object;
        for (; inCount > 0; --inCount, mKeys.pop_back(), mValues.pop_back()) {
            object.try_emplace(std::move(mKeys.back()), std::move(mValues.back())); // backwards: the last one wins
        }
        return Push(std::move(object));
    }

    bool on_array_end(std::size_t inCount, Error&) {
        const auto first = mValues.end() - static_cast<std::ptrdiff_t>(inCount);
        grammar::array array(std::make_move_iterator(first), std::make_move_iterator(mValues.end()));
        mValues.erase(first, mValues.end());
        return Push(std::move(array));
    }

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

    // The parser's own value may be off in the last digit; it stands only where the number is out of range.
    bool on_double(double inValue, Text inLast, Error&) {
        const UTF8String digits = Join(inLast);
        std::from_chars(digits.data(), digits.data() + digits.size(), inValue);
        return Push(inValue);
    }

private:
    bool Keep(Text inPart) {
        mParts.append(inPart.data(), inPart.size());
        return true;
    }

    UTF8String Join(Text inLast) {
        Keep(inLast);
        return std::exchange(mParts, {});
    }

    bool Push(JSONValue inValue) {
        mValues.push_back(std::make_shared<JSONValue>(std::move(inValue)));
        mParts.clear();
        return true;
    }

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

Parsed Parse(std::string_view inText) {
    boost::json::parse_options options;
    options.max_depth = kMaxJSONDepth;
    boost::json::basic_parser<Builder> parser(options);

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
    return Parse(inText).mValue;
}

JSONValue JSONParseOrThrow(std::string_view inText) {
    const Parsed parsed = Parse(inText);
    if (!parsed.mValue) {
        throw parse_exception(
            fmt::format("JSON not well-formed: {} at byte {}", parsed.mError.message(), parsed.mOffset));
    }
    return std::move(*parsed.mValue);
}

} // namespace qelcore::serialization
