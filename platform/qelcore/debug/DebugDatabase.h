// Developer switches: one process-wide table of text keys and text values, filled by the host and never saved.
#pragma once

#include <qelcore/Export.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace qelcore::debug {

// Thread-safe, and usable before main and during exit.
class QEL_EXPORT DebugDatabase {
public:
    static DebugDatabase& Instance();

    // The key's text, or `inDefault` when there is no such entry.
    std::string GetEntry(std::string_view inKey, std::string_view inDefault = {}) const;

    // Whether the key's text is exactly "true".
    bool IsTrue(std::string_view inKey) const;

    void SetEntry(std::string_view inKey, std::string_view inValue);

    // Grows with every SetEntry. What was worked out from entries read after this call holds while it answers the same.
    std::uint64_t ChangeCount() const noexcept { return mChangeCount; }

private:
    mutable std::mutex mMutex; // Guards mEntries.
    std::map<std::string, std::string, std::less<>> mEntries;
    std::atomic<std::uint64_t> mChangeCount = 0;
};

} // namespace qelcore::debug
