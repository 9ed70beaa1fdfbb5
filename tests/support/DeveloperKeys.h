// Sets an entry of the debug database, for the rest of the test's process.
#pragma once

#include <qelcore/debug/DebugDatabase.h>

#include <string_view>

namespace qeltest {

inline void SetDeveloperKey(std::string_view inKey, std::string_view inValue = "true") {
    qelcore::debug::DebugDatabase::Instance().SetEntry(inKey, inValue);
}

} // namespace qeltest
