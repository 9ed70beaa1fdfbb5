// Two of the things that the console command "fault.throw" can throw. Neither is a std::exception, so they show how a
// host copes with what its usual handlers miss.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <cstdint>

namespace qelappsupport::commands {

using OSErr = std::int16_t;

struct QEL_EXPORT NSException {
    qelcore::UTF16String mName;
    qelcore::UTF16String mReason;
};

} // namespace qelappsupport::commands
