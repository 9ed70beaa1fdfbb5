// A link in a chain through which HTTP requests pass, and the processor at the end of every chain.
//
// Callers use the named verbs. Each builds a Request and calls Send, so a processor handles all verbs in one place.
#pragma once

#include <qelcore/Export.h>
#include <qelnet/Request.h>

#include <chrono>
#include <functional>
#include <memory>

namespace qelnet::http {

// Every operation may be called from any thread, and from inside a completion.
class QEL_EXPORT RequestProcessor {
public:
    RequestProcessor() = default;
    RequestProcessor(const RequestProcessor&) = delete;
    RequestProcessor& operator=(const RequestProcessor&) = delete;
    virtual ~RequestProcessor();

    // True: the request is accepted, and the completion runs exactly once, also after a cancel or a shutdown.
    // False: it is refused, and the completion never runs. The completion may be empty.
    virtual bool Send(Request inRequest, CompletionFunction inCompletion) = 0;

    // Ends the requests now under way with this identifier with kStatusCancelled, unless their answer comes first.
    virtual void TryToCancelRequest(const RequestID& inID) = 0;

    // Runs the task once, where completions run. A shutdown cuts the delay short, and only after one may the task run
    // inside this call.
    virtual void DispatchTask(std::function<void()> inTask, std::chrono::milliseconds inDelay = {}) = 0;

    // Cancels every request and refuses new ones. It reaches the end of the chain, and so affects every chain that
    // ends there. May be called twice.
    virtual void Shutdown() = 0;

    bool GET(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL,
             const Headers& inHeaders = {}, const Configuration& inConfiguration = {});
    bool StreamingGET(const RequestID& inID, const DataReadyFunction& inDataReady,
                      const CompletionFunction& inCompletion, const URL& inURL, const Headers& inHeaders = {},
                      const Configuration& inConfiguration = {});
    bool HEAD(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL,
              const Headers& inHeaders = {}, const Configuration& inConfiguration = {});
    bool PUT(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL, const Payload& inBody,
             const Headers& inHeaders = {}, const Configuration& inConfiguration = {});
    bool POST(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL, const Payload& inBody,
              const Headers& inHeaders = {}, const Configuration& inConfiguration = {});
    bool PATCH(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL, const Payload& inBody,
               const Headers& inHeaders = {}, const Configuration& inConfiguration = {});
    bool DEL(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL,
             const Headers& inHeaders = {}, const Configuration& inConfiguration = {});

    // The fields travel URL-encoded, with that content type unless the headers name one.
    bool PUTForm(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL,
                 const FormFields& inFields, const Headers& inHeaders = {}, const Configuration& inConfiguration = {});
    bool POSTForm(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL,
                  const FormFields& inFields, const Headers& inHeaders = {}, const Configuration& inConfiguration = {});
};

using RequestProcessorPtr = std::shared_ptr<RequestProcessor>;

// The processor that sends requests out; never null. Its thread starts with the first request.
//
// It verifies every certificate, against the file in the setting "net.ca_file" or else the system's authorities, obeys
// the usual proxy variables, and keeps up to 64 connections to a host. It refuses a URL that is not http or https, and
// a header with CR, LF or NUL or with a malformed name; the trace category "qelnet" says why, at level 1 (on by
// default), naming the URL's origin alone.
QEL_EXPORT RequestProcessorPtr GetGlobalRequestProcessor();

} // namespace qelnet::http
