#include <qelcore/debug/src/StandardError.h>

#include <cstdio>
#include <string_view>

namespace qelcore::debug {

void WriteToStandardError(std::string inText, utility::Dictionary inDetails) {
    if (!inText.ends_with('\n')) {
        inText += '\n';
    }
    inDetails.Redact();
    for (const auto& [key, value] : inDetails) {
        inText.append("    ").append(key).append(": ").append(value.AsText()).append("\n");
    }
    std::fwrite(inText.data(), 1, inText.size(), stderr);
}

} // namespace qelcore::debug
