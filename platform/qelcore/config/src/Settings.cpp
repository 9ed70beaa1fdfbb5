/*
 * Holds the settings of the process as text in one map behind a mutex, and counts the changes.
 * `Setting` adds a key's default to what is stored, and `ScopedSetting` replaces a value for as
 * long as it lives.
 */
#include <qelcore/config/Settings.h>

#include <qelcore/debug/Trace.h>
#include <qelcore/string/Numbers.h>
#include <qelcore/utility/Immortal.h>

#include <atomic>
#include <map>
#include <mutex>

namespace qelcore::config {
namespace {

struct Store {
    std::mutex mMutex; // Guards mValues.
    std::map<std::string, std::string, std::less<>> mValues;
};

// Counted under the store's lock.
constinit std::atomic<std::uint64_t> sChangeCount = 0;

Store& GetStore() {
    static utility::Immortal<Store> sStore;
    return *sStore;
}

} // namespace

std::optional<std::string> Settings::Find(std::string_view inKey) {
    Store& store = GetStore();
    const std::lock_guard lock(store.mMutex);
    const auto found = store.mValues.find(inKey);
    return found == store.mValues.end() ? std::nullopt : std::optional(found->second);
}

void Settings::Set(std::string_view inKey, std::string_view inValue) {
    Store& store = GetStore();
    const std::lock_guard lock(store.mMutex);
    store.mValues[std::string(inKey)] = inValue;
    // Counts each call, even one that stores the same value again.
    ++sChangeCount;
}

void Settings::Erase(std::string_view inKey) {
    Store& store = GetStore();
    const std::lock_guard lock(store.mMutex);
    store.mValues.erase(std::string(inKey));
    ++sChangeCount;
}

std::uint64_t Settings::ChangeCount() noexcept {
    return sChangeCount;
}

std::string Setting::Get() const {
    return Settings::Find(mKey).value_or(std::string(mDefault));
}

// A stored value that is no number, or is below the least, gives way to the default. With a least
// of 1 and a default of "4", a stored "0" gives 4.
int Setting::GetCount(int inLeast) const {
    int value = 0;
    if (qelcore::string::StringToNumber(value, Get()) && value >= inLeast) {
        return value;
    }
    int fallback = inLeast;
    qelcore::string::StringToNumber(fallback, mDefault);
    return fallback;
}

std::optional<std::string> Setting::Require() const {
    // An empty value counts as not set, whether it was stored or is the default.
    if (std::string value = Get(); !value.empty()) {
        return value;
    }
    QEL_TRACE(1, "qelcore.settings", RefusalMessage());
    return std::nullopt;
}

std::string Setting::RefusalMessage() const {
    return "The setting \"" + std::string(mKey) + "\" is not set.";
}

// `mPrevious` is read through `mKey`, so `mKey` must be declared first.
ScopedSetting::ScopedSetting(const Setting& inSetting, std::string_view inValue)
    : mKey(inSetting.Key()), mPrevious(Settings::Find(mKey)) {
    Settings::Set(mKey, inValue);
}

ScopedSetting::~ScopedSetting() {
    if (mPrevious) {
        Settings::Set(mKey, *mPrevious);
    } else {
        // Erased rather than set to the default, so that `Find` again reports nothing stored.
        Settings::Erase(mKey);
    }
}

} // namespace qelcore::config
