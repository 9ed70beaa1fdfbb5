/*
 * Keeps one process-wide table of text settings, which a mutex guards for readers and writers on
 * different threads.
 */
#include <qelcore/debug/DebugDatabase.h>

#include <qelcore/utility/Immortal.h>

namespace qelcore::debug {

DebugDatabase& DebugDatabase::Instance() {
    static utility::Immortal<DebugDatabase> sInstance;
    return *sInstance;
}

std::string DebugDatabase::GetEntry(std::string_view inKey, std::string_view inDefault) const {
    const std::lock_guard lock(mMutex);
    const auto found = mEntries.find(inKey);
    // Returns a copy made under the lock, because SetEntry may overwrite the stored text as soon
    // as the lock is gone.
    return found == mEntries.end() ? std::string(inDefault) : found->second;
}

bool DebugDatabase::IsTrue(std::string_view inKey) const {
    return GetEntry(inKey) == "true";
}

void DebugDatabase::SetEntry(std::string_view inKey, std::string_view inValue) {
    const std::lock_guard lock(mMutex);
    mEntries[std::string(inKey)] = inValue;
    ++mChangeCount;
}

} // namespace qelcore::debug
