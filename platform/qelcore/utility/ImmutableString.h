// UTF-8 text that never changes and is therefore cheap to copy: copies share one counted block.
//
// A constant made from a literal owns nothing, so it is valid before `main` and during static destruction:
//
//     inline constexpr ImmutableString kAccept = "Accept";
//
// Strings compare and hash by their text. Different objects may be used from different threads, also when they share.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <compare>
#include <concepts>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qelcore::utility {

class QEL_EXPORT ImmutableString {
public:
    constexpr ImmutableString() noexcept = default;

    // The text is copied, unless it is a compile-time constant. A null pointer gives the empty string.
    constexpr ImmutableString(std::string_view inText) {
        if (inText.empty()) {
            return;
        }
        if (std::is_constant_evaluated() && *(inText.data() + inText.size()) == '\0') {
            mText = inText;
        } else {
            Allocate(inText);
        }
    }
    constexpr ImmutableString(const char* inText) : ImmutableString(std::string_view(inText ? inText : "")) {}
    ImmutableString(const std::string& inText) : ImmutableString(std::string_view(inText)) {}

    static ImmutableString Create(std::string_view inText) { return inText; }
    static ImmutableString Create(std::u16string_view inText) { return string::UTF16to8(inText); }

    constexpr ImmutableString(const ImmutableString& inOther) noexcept : mText(inOther.mText), mBlock(inOther.mBlock) {
        if (mBlock) {
            Retain(mBlock);
        }
    }
    constexpr ImmutableString(ImmutableString&& ioOther) noexcept
        : mText(std::exchange(ioOther.mText, "")), mBlock(std::exchange(ioOther.mBlock, nullptr)) {}
    constexpr ImmutableString& operator=(ImmutableString inOther) noexcept {
        std::swap(mText, inOther.mText);
        std::swap(mBlock, inOther.mBlock);
        return *this;
    }
    constexpr ~ImmutableString() {
        if (mBlock) {
            Release(mBlock);
        }
    }

    // Pointers and views stay valid for as long as this string, or any copy of it, holds the text.
    constexpr const char* c_str() const noexcept { return mText.data(); }
    constexpr const char* data() const noexcept { return mText.data(); }
    constexpr std::size_t size() const noexcept { return mText.size(); }
    constexpr bool empty() const noexcept { return mText.empty(); }
    constexpr std::string_view View() const noexcept { return mText; }
    constexpr operator std::string_view() const noexcept { return mText; }

    UTF8String ToString() const { return UTF8String(mText); }

    // Byte order, against any kind of text and without copying it.
    template <std::convertible_to<std::string_view> Text>
    friend constexpr bool operator==(const ImmutableString& inLeft, const Text& inRight) noexcept {
        return inLeft.mText == std::string_view(inRight);
    }
    template <std::convertible_to<std::string_view> Text>
    friend constexpr std::strong_ordering operator<=>(const ImmutableString& inLeft, const Text& inRight) noexcept {
        return inLeft.mText <=> std::string_view(inRight);
    }

private:
    struct Block;

    void Allocate(std::string_view inText);
    static void Retain(Block* ioBlock) noexcept;
    static void Release(Block* ioBlock) noexcept;

    std::string_view mText = ""; // always followed by a NUL
    Block* mBlock = nullptr;     // null for a constant
};

QEL_EXPORT std::ostream& operator<<(std::ostream& ioStream, const ImmutableString& inText);

} // namespace qelcore::utility

namespace qelcore {
using utility::ImmutableString;
}

// Transparent, so that a container that also uses std::equal_to<> is searched without making a string.
template <>
struct std::hash<qelcore::ImmutableString> : std::hash<std::string_view> {
    using is_transparent = void;
};
