// Where the system's signal handling meets the crash report.
#pragma once

#include <string_view>

namespace qelcore::debug {

// From the system's side. Only the first call installs anything; the write takes no lock and allocates nothing.
void InstallCrashHandler();
void WriteFromSignalHandler(std::string_view inText) noexcept;

// From the report's side. The handler calls the first on the crashing thread, for which the second is true meanwhile.
void ReportCrash(std::string_view inHeading) noexcept;
bool IsReportingCrash() noexcept;

} // namespace qelcore::debug
