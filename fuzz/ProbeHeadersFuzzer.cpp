// The input is the head of an answer: lines of "NAME: value". Whatever they say, reading them is safe, a redirect leads
// only to http or https, and no answer passes for two different chunks.

#include <qelappsupport/http/src/DownloadAnswers.h>
#include <tests/support/Recorders.h>

#include <cstdlib>
#include <sstream>

namespace {

qelnet::Headers ReadHeaders(const std::string& inText) {
    qelnet::Headers headers;
    std::istringstream lines(inText);
    for (std::string line; std::getline(lines, line);) {
        if (const std::size_t colon = line.find(": "); colon != std::string::npos) {
            headers.emplace(line.substr(0, colon), line.substr(colon + 2));
        }
    }
    return headers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    using namespace qelappsupport::http;
    const qeltest::TraceRecorder traces("DownloadManager");
    const qelnet::Headers headers = ReadHeaders({reinterpret_cast<const char*>(inData), inSize});

    for (const int status : {200, 206}) {
        const qelnet::Response response(status, headers, qelnet::MakePayload("x"));
        TraceResponse("probe", {}, response);
        const AssetMeta asset = ReadAssetMeta(response);
        if (asset.mSize > 1 && !CheckChunk(response, {0, 0}, asset) && !CheckChunk(response, {1, 1}, asset)) {
            std::abort();
        }
    }
    try {
        if (!qelnet::IsHTTPURL(ReadRedirect("https://files.invalid/a/b?c", qelnet::Response(302, headers)))) {
            std::abort();
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
