// The contract check of the operations that belong to the main thread.
#pragma once

#include <qelcore/debug/Assert.h>
#include <qelcore/threads/MainThread.h>

#include <string>

namespace qelappsupport::utility {

// Whether this is the main thread; if not, asserts in the name of the operation.
inline bool CheckMainThread(const char* inOperation) {
    QEL_ASSERT(qelcore::threads::CurrentThreadIsMainThread(),
               std::string(inOperation) + " not called from main thread!");
    return qelcore::threads::CurrentThreadIsMainThread();
}

} // namespace qelappsupport::utility
