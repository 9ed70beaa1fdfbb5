// The exceptions of the platform: a message, which may be a localisation key, and a result code.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/utility/Result.h>

#include <stdexcept>
#include <string>

namespace qelcore::config {

class QEL_EXPORT qel_exception : public std::runtime_error {
public:
    explicit qel_exception(const std::string& inMessage, Result inResult = kErrorUnknown)
        : std::runtime_error(inMessage), mResult(inResult) {}

    Result GetResult() const noexcept { return mResult; }

private:
    Result mResult;
};

// An empty reference was used.
class QEL_EXPORT NullPtrException : public qel_exception {
public:
    NullPtrException() : qel_exception("A nullptr was dereferenced.") {}
};

} // namespace qelcore::config
