/*
 * Turns a JSON value into text in two passes. The first walks the value recursively and appends
 * the text of ordinary values, but for a value that writes itself it only notes an offset and a
 * pointer. The second runs once the walk is complete and the total length is known, and merges
 * those values into a new string. The pointers lead into the caller's value, which must stay
 * unchanged until both passes are done.
 */
#include <qelcore/serialization/JSON.h>

#include <qelcore/serialization/src/Numbers.h>

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <vector>

namespace qelcore::serialization {
namespace {

class Writer {
public:
    explicit Writer(UTF8String& outText) : mText(outText) {}

    void Write(const JSONValue* inValue, std::size_t inDepth) {
        // The root has depth 0 and each container adds 1. The limit also ends the walk of a value
        // that contains itself, which would otherwise recurse until the stack ran out.
        if (inDepth > kMaxWrittenDepth) {
            throw std::length_error("JSON value nests too deeply");
        }
        if (!inValue || inValue->empty()) {
            mText += "null";
        } else if (const auto* text = boost::any_cast<UTF8String>(inValue)) {
            WriteText(*text);
        } else if (const auto* object = boost::any_cast<grammar::object>(inValue)) {
            WriteObject(*object, inDepth);
        } else if (const auto* array = boost::any_cast<grammar::array>(inValue)) {
            WriteArray(*array, inDepth);
        } else if (const auto* flag = boost::any_cast<bool>(inValue)) {
            mText += *flag ? "true" : "false";
        } else if (const auto* inPlace = boost::any_cast<InPlaceJSON>(inValue)) {
            // Nothing is appended here, so the offset marks a gap: [{},2,null], where {} and null
            // write themselves, becomes "[,2,]" with gaps at 1 and 4.
            mInPlace.push_back({mText.size(), inPlace});
        } else {
            VisitNumber(*inValue, [this](auto inNumber) { WriteNumber(inNumber); });
        }
    }

    // Writes the values that write themselves into their places, in a text made once at its whole length.
    void FillInPlace() {
        if (mInPlace.empty()) {
            return;
        }
        std::size_t length = mText.size();
        for (const Place& place : mInPlace) {
            // Else the rooms would reach past the text.
            if (place.mValue->mLength > std::numeric_limits<std::size_t>::max() - length) {
                JSONTextRoom::Overrun();
            }
            length += place.mValue->mLength;
        }
        UTF8String whole(length, '\0');
        // For "[,2,]" with rooms of 2 and 4 bytes, the whole is 5 + 6 = 11 bytes. The gaps were
        // noted in a forward walk, so their offsets never decrease and each stretch between them
        // is copied once.
        char* at = whole.data();
        std::size_t copied = 0;
        for (const Place& place : mInPlace) {
            at = std::copy(mText.begin() + static_cast<std::ptrdiff_t>(copied),
                           mText.begin() + static_cast<std::ptrdiff_t>(place.mAt), at);
            copied = place.mAt;
            JSONTextRoom room({at, place.mValue->mLength});
            place.mValue->mWrite(room);
            // A room that is not filled would leave NUL bytes in the JSON.
            if (room.Left() != 0) {
                JSONTextRoom::Overrun();
            }
            at += place.mValue->mLength;
        }
        std::copy(mText.begin() + static_cast<std::ptrdiff_t>(copied), mText.end(), at);
        mText = std::move(whole);
    }

private:
    // Where the text of a value that writes itself goes, in the text written around it.
    struct Place {
        std::size_t mAt;
        const InPlaceJSON* mValue;
    };

    // Leaves room to wrap whatever the parser accepts.
    static constexpr std::size_t kMaxWrittenDepth = 2 * kMaxJSONDepth;

    void WriteObject(const grammar::object& inObject, std::size_t inDepth) {
        mText += '{';
        for (const char* separator = ""; const auto& [key, value] : inObject) {
            mText += std::exchange(separator, ",");
            WriteText(key);
            mText += ':';
            Write(value.get(), inDepth + 1);
        }
        mText += '}';
    }

    void WriteArray(const grammar::array& inArray, std::size_t inDepth) {
        mText += '[';
        for (const char* separator = ""; const JSONValuePtr& element : inArray) {
            mText += std::exchange(separator, ",");
            Write(element.get(), inDepth + 1);
        }
        mText += ']';
    }

    void WriteText(std::string_view inText) {
        const auto isPlain = [](unsigned char inByte) {
            return inByte >= ' ' && inByte <= '~' && inByte != '"' && inByte != '\\';
        };
        if (std::ranges::all_of(inText, isPlain)) {
            mText.append(1, '"').append(inText).append(1, '"');
        } else {
            // The way through UTF-16 turns ill-formed bytes into U+FFFD, so the output is valid
            // UTF-8 whatever the input.
            const UTF8String wellFormed = string::UTF16to8(string::UTF8to16(inText));
            mText += boost::json::serialize(boost::json::string_view(wellFormed));
        }
    }

    void WriteNumber(auto inNumber) {
        // JSON has no notation for infinity or NaN.
        if (!std::isfinite(inNumber)) {
            mText += "null";
            return;
        }
        // The longest double takes 24 characters, as in -2.2250738585072014e-308, so the
        // conversion cannot run out of room. It gives the shortest digits that read back to the
        // same value of the same type.
        char digits[32];
        mText.append(digits, std::to_chars(std::begin(digits), std::end(digits), inNumber).ptr);
    }

    UTF8String& mText;
    std::vector<Place> mInPlace;
};

} // namespace

UTF8String GetJSONUTF8String(const JSONValue& inValue) {
    UTF8String text;
    Writer writer(text);
    writer.Write(&inValue, 0);
    writer.FillInPlace();
    return text;
}

} // namespace qelcore::serialization
