/*
 * Converts numbers with streams fixed to the classic locale, so that the process's locale cannot
 * change what is accepted.
 */
#include <qelcore/string/Numbers.h>

#include <fmt/core.h>

#include <array>
#include <locale>
#include <sstream>

namespace qelcore::string {
namespace {

std::istringstream ClassicStream(const UTF8String& inText) {
    std::istringstream stream(inText);
    stream.imbue(std::locale::classic());
    return stream;
}

} // namespace

bool StringToNumber(int& outNumber, std::string_view inText) {
    // Reading stops after the digits, so a blank behind them would keep the stream from reaching
    // its end. With "12 " trimmed to "12", the end proves that nothing else follows.
    std::istringstream stream = ClassicStream(RightTrim(inText));
    int number = 0;
    if (!(stream >> number) || !stream.eof()) {
        return false;
    }
    outNumber = number;
    return true;
}

bool StringToNumber(int& outNumber, std::u16string_view inText) {
    return StringToNumber(outNumber, UTF16to8(inText));
}

int ReadLeadingInteger(std::string_view inText) {
    int number = 0;
    // A failed read itself stores 0 or the nearest limit.
    ClassicStream(UTF8String(inText)) >> number;
    return number;
}

UTF16String NumberToMemoryString(std::uint64_t inBytes, int inDecimals) {
    constexpr std::array kUnits{"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
    constexpr double kStep = 1024;
    auto amount = static_cast<double>(inBytes);
    std::size_t unit = 0;
    // 1536 becomes 1.5 at unit 1. Even the greatest count stops at 16 EB, within the table.
    for (; amount >= kStep; amount /= kStep) {
        ++unit;
    }
    return AsciiToUTF16(fmt::format("{:.{}f} {}", amount, unit == 0 ? 0 : inDecimals, kUnits.at(unit)));
}

} // namespace qelcore::string
