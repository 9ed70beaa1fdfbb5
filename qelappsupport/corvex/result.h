// What travels along a chain of deferred callbacks (defer.h): a value, a failure, or a deferred still to be waited for.
// Values and failures do not change once they are handed on, so any thread may read them.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/debug/CallStack.h>
#include <qelcore/string/String.h>
#include <qelnet/Request.h>

#include <boost/any.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>

namespace corvex {

class result;
class value;
class failure;
using result_ptr = boost::shared_ptr<result>;
using value_ptr = boost::shared_ptr<value>;
using failure_ptr = boost::shared_ptr<failure>;

// Where and on which thread something happened. An asynchronous chain leaves no call stack behind; these stand in for
// it in a debugger.
struct QEL_EXPORT trace_point {
    explicit trace_point(std::string name);

    qelcore::debug::CallStack frames;
    std::string name;
    std::thread::id thread;
};

class QEL_EXPORT result {
public:
    enum : int { kResultKind_Value, kResultKind_Failure, kResultKind_Defer };

    result() = default;
    result(const result&) = delete;
    result& operator=(const result&) = delete;
    virtual ~result();

    virtual int kind() const = 0;
    bool is_failure() const { return kind() == kResultKind_Failure; }
    bool is_defer() const { return kind() == kResultKind_Defer; }

    const trace_point creation{"creator"};
};

class QEL_EXPORT value : public result {
public:
    int kind() const final { return kResultKind_Value; }

    // The type of what the value carries.
    virtual const std::type_info& value_type() const = 0;
};

// Carries anything, or nothing.
class QEL_EXPORT any_value final : public value {
public:
    explicit any_value(boost::any content = {}) : content(std::move(content)) {}

    const std::type_info& value_type() const override;

    const boost::any content;
};

QEL_EXPORT boost::shared_ptr<any_value> make_any_value(boost::any content = {});

// What an `any_value` carries. Throws std::runtime_error "bad cast" for any other result.
QEL_EXPORT const boost::any& content_of(const result_ptr& res);

// The typed side of the two above: a value that carries `content`, and what a value carries as the type it was made
// with. `value_of` throws like `content_of`, and boost::bad_any_cast for a value of another type. Both throws become
// the chain's failure, as any other.
template <typename T>
boost::shared_ptr<any_value> make_value(T content) {
    return make_any_value(boost::any(std::move(content)));
}

template <typename T>
const T& value_of(const result_ptr& res) {
    return boost::any_cast<const T&>(content_of(res));
}

// An answer other than 2xx, as an exception. `what()` is the body.
class QEL_EXPORT HTTPException : public std::exception {
public:
    HTTPException(const qelnet::RequestID& request, int status, qelcore::UTF8String text)
        : text(std::move(text)), status(status), request(request) {}

    const char* what() const noexcept override;

    qelcore::UTF8String text;
    int status;
    qelnet::RequestID request;
};

// An exception at rest.
class QEL_EXPORT failure : public result {
public:
    enum : int { kFailureSubType_ErrCode, kFailureSubType_Message, kFailureSubType_HTTP };

    int kind() const final { return kResultKind_Failure; }
    virtual int get_sub_type() const = 0;

    // Throws the exception that the failure stands for.
    [[noreturn]] virtual void raise() const = 0;
};

// Stands for a thrown `int`.
class QEL_EXPORT errcode_failure : public failure {
public:
    explicit errcode_failure(int code) : code(code) {}

    int get_sub_type() const final { return kFailureSubType_ErrCode; }
    [[noreturn]] void raise() const final;

    const int code;
};

// Stands for any std::exception but an HTTPException, and raises a std::runtime_error.
class QEL_EXPORT message_failure final : public failure {
public:
    explicit message_failure(std::string text) : text(std::move(text)) {}

    int get_sub_type() const override { return kFailureSubType_Message; }
    [[noreturn]] void raise() const override;

    const std::string text;
};

// Stands for an HTTPException.
class QEL_EXPORT http_failure final : public failure {
public:
    static constexpr int kStatusNoResponse = -2;

    explicit http_failure(const HTTPException& exception);

    // From a request that ended without success. The response may be null.
    http_failure(const qelnet::RequestID& inRequest, const qelnet::ResponsePtr& inResponse);

    int get_sub_type() const override { return kFailureSubType_HTTP; }
    [[noreturn]] void raise() const override;

    const qelcore::UTF8String text;
    const int status;
    const qelnet::RequestID request;
};

QEL_EXPORT boost::shared_ptr<errcode_failure> make_errcode_failure(int code);
QEL_EXPORT boost::shared_ptr<message_failure> make_message_failure(const char* text);
QEL_EXPORT boost::shared_ptr<http_failure> make_http_failure(const HTTPException& exception);

// For a catch block: the failure that stands for the exception being handled. Rethrows one that is neither an `int`
// nor a std::exception.
QEL_EXPORT failure_ptr current_failure();

// The result as a failure; null for a value or a deferred.
inline failure_ptr failure_of(const result_ptr& res) {
    return res && res->is_failure() ? boost::static_pointer_cast<failure>(res) : nullptr;
}

} // namespace corvex
