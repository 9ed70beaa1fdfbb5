/*
 * Formats a report as text and writes it to standard error.
 */
#include <qelcore/debug/src/StandardError.h>

#include <cstdio>
#include <string_view>
#include <utility>

namespace qelcore::debug {

std::string FormatReport(std::string inText, utility::Dictionary inDetails) {
    if (!inText.ends_with('\n')) {
        inText += '\n';
    }
    // Runs before the loop, so that no sensitive value reaches the text in clear.
    inDetails.Redact();
    for (const auto& [key, value] : inDetails) {
        inText.append("    ").append(key).append(": ").append(value.AsText()).append("\n");
    }
    return inText;
}

void WriteToStandardError(std::string inText, utility::Dictionary inDetails) {
    const std::string report = FormatReport(std::move(inText), std::move(inDetails));
    std::fwrite(report.data(), 1, report.size(), stderr);
}

} // namespace qelcore::debug
