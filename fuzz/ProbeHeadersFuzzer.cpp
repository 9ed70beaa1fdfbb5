// The input is the head of an answer: lines of "NAME: value". Whatever they say, reading them is safe, a redirect leads
// only to http or https, without a token to another origin, and no answer passes for two different chunks.

#include <qelappsupport/http/src/DownloadAnswers.h>
#include <qelnet/Redirect.h>
#include <tests/support/Recorders.h>

#include <cstdlib>
#include <sstream>
#include <variant>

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
    // A token stays within its origin, and a target reads the same when it is read again.
    const qelnet::Request asked{.mURL = "https://files.invalid/a/b?c",
                                .mHeaders = {{qelnet::kHEADER_AUTHORIZATION, "s"}}};
    for (const qelnet::RedirectRule& rule : {qelnet::kTransferRedirects, qelnet::kProbeRedirects}) {
        const auto next = qelnet::FollowRedirect(rule, 0, asked, 302, headers);
        const auto* request = std::get_if<qelnet::Request>(&next);
        if (!request) {
            continue;
        }
        const bool carriesToken = request->mHeaders.contains(qelnet::kHEADER_AUTHORIZATION);
        if (!qelnet::IsHTTPURL(request->mURL) || (carriesToken && !qelnet::IsSameOrigin(asked.mURL, request->mURL)) ||
            qelnet::GetRedirectTarget(asked.mURL, {{qelnet::kHEADER_LOCATION, request->mURL}}) != request->mURL) {
            std::abort();
        }
    }
    return 0;
}
