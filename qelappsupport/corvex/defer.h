// A deferred stands for an outcome that is not there yet. Code attaches pairs of a callback and an errback to it; when
// it is fired, once, the pairs run in order, each receiving what the one before returned:
//
//     Fetch(url)->addCallbacks("parse", Parse)->addCallbacks("report", ShowResult, ShowError);
//
// A failure goes to the errback, anything else to the callback. A function that throws an `int` or a std::exception
// has returned the matching failure. One that returns a deferred makes the chain wait for that one's outcome.
#pragma once

#include <qelappsupport/corvex/result.h>
#include <qelcore/Export.h>
#include <qelcore/utility/Guid.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <exception>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace corvex {

class defer;
using defer_ptr = boost::shared_ptr<defer>;

using callback_func = boost::function<result_ptr(const result_ptr&)>;
using errback_func = callback_func;
using canceller_func = boost::function<void(const defer_ptr&)>;

// Where a pair wants to run.
class QEL_EXPORT executor {
public:
    virtual ~executor();

    virtual bool runs_on_current_thread() const = 0;
    virtual void post(const boost::function<void()>& task) = 0;
};
using executor_ptr = boost::shared_ptr<executor>;

// One link of a chain.
struct both_callbacks {
    std::string name; // Only for the history.
    callback_func callback;
    errback_func errback;
    executor_ptr executor;
    defer_ptr resume_target; // If set, the link has no functions: it passes the result to this waiting deferred.
};

// Thrown at whoever fires a deferred a second time.
class QEL_EXPORT AlreadyCalledError : public std::exception {};

// Must be owned by a defer_ptr; otherwise it throws boost::bad_weak_ptr.
//
// Thread-safe. One thread at a time runs a chain: the one that fires the deferred, that fires what the chain waits
// for, or that attaches a pair to a chain at rest. No lock is held while a pair or a canceller runs. An exception
// that is no failure reaches that thread, and the remaining pairs run at the next `addCallbacks`.
class QEL_EXPORT defer : public result, public boost::enable_shared_from_this<defer> {
public:
    // The canceller stops the work that was to fire the deferred, and may fire it in that work's place.
    explicit defer(const canceller_func& canceller = {});

    int kind() const final { return kResultKind_Defer; }

    // Appends a pair and returns this deferred. Without an errback, failures pass by. With an executor the pair runs
    // there, while the chain's thread waits for it, for a day at most.
    defer_ptr addCallbacks(const char* name, const callback_func& c, const errback_func& e = {},
                           const executor_ptr& where = {});

    // Fire the deferred, or throw AlreadyCalledError.
    void callback(const result_ptr& res);
    void errback(const failure_ptr& f);

    // Does nothing once fired. Otherwise calls the canceller and, unless that fired the deferred, fails it with the
    // message "cancel". Without a canceller the work goes on, so the next attempt to fire is ignored.
    void cancel();

    // One record for each pair that this deferred's runs have called.
    std::vector<trace_point> history() const;

    const qelcore::Guid id = qelcore::Guid::CreateUnique();

protected:
    // Fires the deferred unless it has fired already.
    void fire_if_unfired(const result_ptr& res);

private:
    enum class state {
        unfired,
        claimed, // A thread runs the chain, or the chain waits and its link in the awaited one holds the claim.
        at_rest
    };
    class runner;

    void start_chain(const result_ptr& res);
    void fire(const result_ptr& res, std::unique_lock<std::mutex>& lock);

    const canceller_func canceller;

    mutable std::mutex mutex; // Guards all below. Never held together with another deferred's.
    state status = state::unfired;
    std::list<both_callbacks> chain;
    result_ptr current_result; // The awaited deferred while the chain waits.
    bool cancelling = false;
    bool swallow_next_fire = false;
    std::vector<trace_point> trace;
};

// Deferreds that have fired already.
QEL_EXPORT defer_ptr succeed(const value_ptr& v);
QEL_EXPORT defer_ptr fail_with_code(int code);
QEL_EXPORT defer_ptr fail_with_message(const char* text);
QEL_EXPORT defer_ptr fail_with_http(const HTTPException& exception);

// Calls the function and gives its outcome as a deferred: the one it returned, or one fired with its value or with the
// failure it threw. A failure that it returns, rather than throws, becomes the error code 0.
QEL_EXPORT defer_ptr maybe_deferred(const boost::function<result_ptr()>& f);

} // namespace corvex
