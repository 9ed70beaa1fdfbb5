#include <qelnet/http/RequestProcessor.h>

#include <qelnet/src/HeaderRules.h>

namespace qelnet::http {
namespace {

Headers WithFormContentType(Headers inHeaders) {
    if (!HasHeader(inHeaders, kHEADER_CONTENT_TYPE)) {
        inHeaders.emplace(kHEADER_CONTENT_TYPE, kHEADER_CONTENT_TYPE_APPLICATION_WWW_FORM_URLENCODED);
    }
    return inHeaders;
}

} // namespace

RequestProcessor::~RequestProcessor() = default;

bool RequestProcessor::GET(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL,
                           const Headers& inHeaders, const Configuration& inConfiguration) {
    return Send({inID, Method::kGet, inURL, inHeaders, nullptr, inConfiguration}, inCompletion);
}

bool RequestProcessor::StreamingGET(const RequestID& inID, const DataReadyFunction& inDataReady,
                                    const CompletionFunction& inCompletion, const URL& inURL, const Headers& inHeaders,
                                    const Configuration& inConfiguration) {
    return Send({inID, Method::kGet, inURL, inHeaders, nullptr, inConfiguration, inDataReady}, inCompletion);
}

bool RequestProcessor::HEAD(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL,
                            const Headers& inHeaders, const Configuration& inConfiguration) {
    return Send({inID, Method::kHead, inURL, inHeaders, nullptr, inConfiguration}, inCompletion);
}

bool RequestProcessor::PUT(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL,
                           const Payload& inBody, const Headers& inHeaders, const Configuration& inConfiguration) {
    return Send({inID, Method::kPut, inURL, inHeaders, inBody, inConfiguration}, inCompletion);
}

bool RequestProcessor::POST(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL,
                            const Payload& inBody, const Headers& inHeaders, const Configuration& inConfiguration) {
    return Send({inID, Method::kPost, inURL, inHeaders, inBody, inConfiguration}, inCompletion);
}

bool RequestProcessor::PATCH(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL,
                             const Payload& inBody, const Headers& inHeaders, const Configuration& inConfiguration) {
    return Send({inID, Method::kPatch, inURL, inHeaders, inBody, inConfiguration}, inCompletion);
}

bool RequestProcessor::DEL(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL,
                           const Headers& inHeaders, const Configuration& inConfiguration) {
    return Send({inID, Method::kDelete, inURL, inHeaders, nullptr, inConfiguration}, inCompletion);
}

bool RequestProcessor::PUTForm(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL,
                               const FormFields& inFields, const Headers& inHeaders,
                               const Configuration& inConfiguration) {
    return PUT(inID, inCompletion, inURL, MakePayload(QuoteURL(inFields)), WithFormContentType(inHeaders),
               inConfiguration);
}

bool RequestProcessor::POSTForm(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL,
                                const FormFields& inFields, const Headers& inHeaders,
                                const Configuration& inConfiguration) {
    return POST(inID, inCompletion, inURL, MakePayload(QuoteURL(inFields)), WithFormContentType(inHeaders),
                inConfiguration);
}

} // namespace qelnet::http
