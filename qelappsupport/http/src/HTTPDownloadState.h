// All that a paused download needs in order to go on, and the JSON text in which its manager keeps that.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/filesupport/File.h>
#include <qelcore/string/String.h>
#include <qelnet/Headers.h>
#include <qelnet/URL.h>

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace qelappsupport::http {

struct HTTPChunk {
    std::uint64_t mStartByte = 0;
    std::uint64_t mEndByte = 0; // Inclusive.
    bool mComplete = false;     // It is in the temporary file.

    std::uint64_t Size() const { return mEndByte - mStartByte + 1; }
    bool operator==(const HTTPChunk&) const = default;
};

struct HTTPDownloadState {
    qelnet::URL mUrl;
    qelnet::Headers mHeaders;
    qelcore::filesupport::File mOutput;
    boost::posix_time::ptime mStarted; // UTC.
    std::uint64_t mSize = 0;           // 0 until the probe has answered.
    qelcore::UTF8String mETag;
    std::uint64_t mDownloadedSize = 0;
    std::vector<HTTPChunk> mChunks; // In file order.
    qelcore::filesupport::File mTempFile;

    bool operator==(const HTTPDownloadState&) const = default;
};

QEL_EXPORT_PRIVATE qelcore::UTF8String WriteDownloadStateJSON(const HTTPDownloadState& inState);

// Throws std::invalid_argument unless the state is one that a download into inOutput could have written: it names that
// output, a temporary file that the download names beside it (or none, before the start), and chunks that lay the file
// out from its first byte to its last, each byte once and in order.
QEL_EXPORT_PRIVATE void CheckDownloadState(const HTTPDownloadState& inState,
                                           const qelcore::filesupport::File& inOutput);

// A missing member is reported with an assertion and keeps its default. Throws parse_exception for text that is not
// JSON, boost::bad_any_cast for a value of the wrong type and another std::exception for a malformed time.
QEL_EXPORT_PRIVATE HTTPDownloadState ReadDownloadStateJSON(std::string_view inText);

} // namespace qelappsupport::http
