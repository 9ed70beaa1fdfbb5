// An exception of any type, as words for a report.
#pragma once

#include <exception>
#include <string>

namespace qelcore::config {

// The pointer must not be null.
std::string DescribeException(const std::exception_ptr& inException);

} // namespace qelcore::config
