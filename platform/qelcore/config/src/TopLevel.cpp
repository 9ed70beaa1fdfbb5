/*
 * Runs callbacks so that their exceptions end here, as an assertion with a description and a false
 * result, instead of reaching the caller.
 */
#include <qelcore/config/TopLevel.h>

#include <qelcore/config/src/ExceptionText.h>
#include <qelcore/debug/Assert.h>

namespace qelcore::config {

std::string DescribeException(const std::exception_ptr& inException) {
    try {
        // Rethrowing is the way to reach the exception behind the pointer.
        std::rethrow_exception(inException);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

bool ExecuteTopLevelFunction(const std::function<void()>& inFunction) {
    try {
        inFunction();
        return true;
    } catch (...) {
        QEL_ASSERT(false, "Unhandled exception: " + DescribeException(std::current_exception()));
        return false;
    }
}

} // namespace qelcore::config
