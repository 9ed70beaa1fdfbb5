// A 128-bit identifier. Its text form is 36 characters in lower case: "0f8fad5b-d9cb-469f-a165-70867728950e".
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>

namespace qelcore::utility {

class QEL_EXPORT Guid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The null GUID: all zeros.
    constexpr Guid() noexcept = default;
    constexpr explicit Guid(const Bytes& inBytes) noexcept : mBytes(inBytes) {}

    // Reads the text form in either case, with or without dashes and braces. Any other text gives the null GUID.
    explicit Guid(std::string_view inText);

    // For a constant: the first and the last eight bytes, each as a little-endian number.
    constexpr Guid(std::uint64_t inFirstHalf, std::uint64_t inSecondHalf) noexcept {
        for (std::size_t i = 0; i < 8; ++i) {
            mBytes[i] = static_cast<std::uint8_t>(inFirstHalf >> (8 * i));
            mBytes[i + 8] = static_cast<std::uint8_t>(inSecondHalf >> (8 * i));
        }
    }

    // Random and never null. May be called from any thread, and in a forked child.
    static Guid CreateUnique();

    constexpr bool IsNull() const noexcept { return mBytes == Bytes{}; }
    constexpr const Bytes& AsBytes() const noexcept { return mBytes; }
    UTF8String AsUTF8String() const;

    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;

private:
    Bytes mBytes{};
};

QEL_EXPORT std::ostream& operator<<(std::ostream& ioStream, const Guid& inGuid);

} // namespace qelcore::utility

namespace qelcore {
using utility::Guid;
}

template <>
struct std::hash<qelcore::Guid> {
    std::size_t operator()(const qelcore::Guid& inGuid) const noexcept {
        const auto& bytes = inGuid.AsBytes();
        return std::hash<std::string_view>()({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
};
