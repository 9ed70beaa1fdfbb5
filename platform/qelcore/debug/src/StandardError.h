// Where diagnostics go when nobody observes them.
#pragma once

#include <cstdio>
#include <string>

namespace qelcore::debug {

// Writes the text and a line feed, unless it ends in one, in a single call, so that lines of two threads never mix.
inline void WriteLineToStandardError(std::string inText) {
    if (!inText.ends_with('\n')) {
        inText += '\n';
    }
    std::fwrite(inText.data(), 1, inText.size(), stderr);
}

} // namespace qelcore::debug
