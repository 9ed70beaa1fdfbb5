// The small files in which the operating system describes itself and its processes.
#pragma once

#include <qelcore/filesupport/ByteStream.h>

#include <string>

namespace qelcore::filesupport {

// Empty if the file cannot be read.
inline std::string ReadSystemFile(const AnyPath& inPath) {
    try {
        return IPlatformByteStream(File(inPath)).ReadToEnd();
    } catch (const file_exception&) {
        return {};
    }
}

} // namespace qelcore::filesupport
