#include <qelnet/src/HeaderRules.h>

#include <algorithm>
#include <array>
#include <string>

namespace qelnet {
namespace {

using namespace std::string_view_literals;

constexpr std::array kHarmlessNames{
    "ACCEPT"sv,   "ACCEPT-LANGUAGE"sv,   "CACHE-CONTROL"sv, "CONTENT-ENCODING"sv, "CONTENT-TYPE"sv,
    "IF-MATCH"sv, "IF-MODIFIED-SINCE"sv, "IF-NONE-MATCH"sv, "IF-RANGE"sv,         "IF-UNMODIFIED-SINCE"sv,
    "RANGE"sv,    "USER-AGENT"sv};

char ToUpper(char inByte) {
    return inByte >= 'a' && inByte <= 'z' ? static_cast<char>(inByte - 'a' + 'A') : inByte;
}

bool IsTokenCharacter(char inByte) {
    return inByte > ' ' && inByte < '\x7F' && R"("(),/:;<=>?@[\]{})"sv.find(inByte) == std::string_view::npos;
}

bool EndsLine(char inByte) {
    return inByte == '\r' || inByte == '\n' || inByte == '\0';
}

} // namespace

HeaderKey ToCanonicalName(std::string_view inName) {
    std::string name(inName);
    std::ranges::transform(name, name.begin(), ToUpper);
    return name;
}

bool IsSameName(std::string_view inFirst, std::string_view inSecond) {
    return std::ranges::equal(inFirst, inSecond, {}, ToUpper, ToUpper);
}

bool HasHeader(const Headers& inHeaders, std::string_view inName) {
    return std::ranges::any_of(inHeaders, [&](const auto& inHeader) { return IsSameName(inHeader.first, inName); });
}

bool AreWellFormed(const Headers& inHeaders) {
    return std::ranges::all_of(inHeaders, [](const auto& inHeader) {
        const auto& [name, value] = inHeader;
        return !name.empty() && std::ranges::all_of(name.View(), IsTokenCharacter) &&
               std::ranges::none_of(value.View(), EndsLine);
    });
}

bool MayLeaveOrigin(std::string_view inName) {
    return std::ranges::any_of(kHarmlessNames, [&](std::string_view inSafe) { return IsSameName(inSafe, inName); });
}

} // namespace qelnet
