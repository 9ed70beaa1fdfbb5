#include <qelcore/console/Arguments.h>

#include <qelcore/console/src/Words.h>

#include <stdexcept>
#include <utility>

namespace qelcore::console {
namespace {

bool NeedsEscape(char16_t inUnit) {
    return inUnit == u'"' || inUnit == u'\\';
}

char16_t TakeUnit(std::u16string_view& ioText) {
    const char16_t unit = ioText.front();
    ioText.remove_prefix(1);
    return unit;
}

// Takes what follows an opening quote, up to and including the closing one.
UTF16String TakeQuoted(std::u16string_view& ioText) {
    UTF16String quoted;
    while (!ioText.empty()) {
        const char16_t unit = TakeUnit(ioText);
        if (unit == u'"') {
            return quoted;
        }
        const bool isEscape = unit == u'\\' && !ioText.empty() && NeedsEscape(ioText.front());
        quoted += isEscape ? TakeUnit(ioText) : unit;
    }
    throw std::invalid_argument("A quote in the arguments is never closed");
}

// Takes one argument and the white space character that ends it.
std::pair<UTF16String, UTF16String> TakeArgument(std::u16string_view& ioText) {
    UTF16String key;
    UTF16String value;
    UTF16String* part = &key;
    while (!ioText.empty()) {
        const char16_t unit = TakeUnit(ioText);
        if (kWhiteSpace.find(unit) != kWhiteSpace.npos) {
            break;
        }
        if (unit == u'"') {
            *part += TakeQuoted(ioText);
        } else if (unit == u'=' && part == &key) {
            part = &value;
        } else {
            *part += unit;
        }
    }
    return {std::move(key), std::move(value)};
}

} // namespace

ArgumentMap ParseArguments(std::u16string_view inText) {
    ArgumentMap arguments;
    for (auto rest = SkipWhiteSpace(inText); !rest.empty(); rest = SkipWhiteSpace(rest)) {
        auto [key, value] = TakeArgument(rest);
        arguments.insert_or_assign(std::move(key), std::move(value));
    }
    return arguments;
}

UTF16String QuoteArgument(std::u16string_view inText) {
    UTF16String quoted = u"\"";
    for (const char16_t unit : inText) {
        if (NeedsEscape(unit)) {
            quoted += u'\\';
        }
        quoted += unit;
    }
    return quoted + u'"';
}

} // namespace qelcore::console
