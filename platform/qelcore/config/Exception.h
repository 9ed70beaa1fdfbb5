// The exceptions of the platform: a message, which may be a localisation key, a result code and the place of the throw.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/utility/Result.h>

#include <source_location>
#include <stdexcept>
#include <string>

namespace qelcore::config {

class QEL_EXPORT qel_exception : public std::runtime_error {
public:
    explicit qel_exception(const std::string& inMessage, Result inResult = kErrorUnknown,
                           std::source_location inLocation = std::source_location::current())
        : std::runtime_error(inMessage), mResult(inResult), mLocation(inLocation) {}

    Result GetResult() const noexcept { return mResult; }
    const std::source_location& GetLocation() const noexcept { return mLocation; }

private:
    Result mResult;
    std::source_location mLocation;
};

// An empty reference was used.
class QEL_EXPORT NullPtrException : public qel_exception {
public:
    explicit NullPtrException(std::source_location inLocation = std::source_location::current())
        : qel_exception("A nullptr was dereferenced.", kErrorUnknown, inLocation) {}
};

} // namespace qelcore::config
