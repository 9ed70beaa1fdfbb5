/*
 * Keeps one process-wide flag, false at start, that any thread may set or read without a lock.
 */
#include <qelappsupport/cloudservice/StagingEnvironment.h>

#include <atomic>

namespace qelappsupport::cloudservice {
namespace {

constinit std::atomic<bool> sIsStaging{false};

} // namespace

void SetIsStagingEnvironment(bool inIsStaging) {
    sIsStaging = inIsStaging;
}

bool GetIsStagingEnvironment() {
    return sIsStaging;
}

} // namespace qelappsupport::cloudservice
