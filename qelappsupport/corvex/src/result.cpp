/*
 * Defines the values and failures that travel along a chain, and the way between failures and C++
 * exceptions. current_failure turns the exception being handled into a failure object, and raise
 * throws it again later as an int, a std::runtime_error or an HTTPException.
 */
#include <qelappsupport/corvex/result.h>

#include <qelcore/debug/Assert.h>

#include <boost/make_shared.hpp>

#include <stdexcept>

namespace corvex {

trace_point::trace_point(std::string name)
    : frames(qelcore::debug::CaptureCallStack()), name(std::move(name)), thread(std::this_thread::get_id()) {}

result::~result() = default;

const std::type_info& any_value::value_type() const {
    return content.type();
}

boost::shared_ptr<any_value> make_any_value(boost::any content) {
    return boost::make_shared<any_value>(std::move(content));
}

// The reference points into the result, so it is valid only while that result lives. A null
// result, a failure or a deferred ends in the throw.
const boost::any& content_of(const result_ptr& res) {
    const auto* v = dynamic_cast<const any_value*>(res.get());
    QEL_ASSERT(v);
    if (!v) {
        throw std::runtime_error("bad cast");
    }
    return v->content;
}

const char* HTTPException::what() const noexcept {
    return text.c_str();
}

void errcode_failure::raise() const {
    throw code;
}

void message_failure::raise() const {
    throw std::runtime_error(text);
}

http_failure::http_failure(const HTTPException& exception)
    : text(exception.text), status(exception.status), request(exception.request) {}

http_failure::http_failure(const qelnet::RequestID& inRequest, const qelnet::ResponsePtr& inResponse)
    : text(inResponse ? inResponse->GetPayloadAsUTF8String() : ""),
      status(inResponse ? inResponse->GetStatusCode() : kStatusNoResponse),
      request(inRequest) {
    QEL_ASSERT_AS(!inResponse || !inResponse->HasSuccessStatus(), "!inResponse->IsSuccess()");
}

void http_failure::raise() const {
    throw HTTPException(request, status, text);
}

boost::shared_ptr<errcode_failure> make_errcode_failure(int code) {
    return boost::make_shared<errcode_failure>(code);
}

boost::shared_ptr<message_failure> make_message_failure(const char* text) {
    return boost::make_shared<message_failure>(text);
}

boost::shared_ptr<http_failure> make_http_failure(const HTTPException& exception) {
    return boost::make_shared<http_failure>(exception);
}

// Call it only inside a handler: a bare throw with no active exception terminates the program.
// Types not caught here pass on to the caller.
failure_ptr current_failure() {
    try {
        throw;
    } catch (int code) {
        return make_errcode_failure(code);
    } catch (const HTTPException& exception) {
        // Keeps status and request, where the last handler keeps only the text; a std::logic_error
        // therefore comes back from raise as a std::runtime_error.
        return make_http_failure(exception);
    } catch (const std::exception& exception) {
        return make_message_failure(exception.what());
    }
}

} // namespace corvex
