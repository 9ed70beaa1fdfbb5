// What belongs to a deployment rather than to the code: service hosts, client identifiers, secrets, folders and the
// application's identity. The host fills one process-wide store of dotted keys, in code or from JSON. A module declares
// the keys that it reads, and reads them when it needs them:
//
//     inline constexpr qelcore::config::Setting kIdentityHost{"identity.host"};
//
//     const auto host = kIdentityHost.Require();
//     if (!host) {
//         return false;
//     }
//
// Everything here is thread-safe and works before `main` and during static destruction.
#pragma once

#include <qelcore/Export.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qelcore::config {

// The store. Values may be secrets: no message from here ever shows one.
class QEL_EXPORT Settings {
public:
    Settings() = delete;

    static std::optional<std::string> Find(std::string_view inKey);
    static void Set(std::string_view inKey, std::string_view inValue);
    static void Erase(std::string_view inKey);

    // Grows with every change, and costs one atomic load. What was worked out from settings read after this call holds
    // for as long as it answers the same.
    static std::uint64_t ChangeCount() noexcept;

    // Adds the members of a JSON object. Nested objects give dotted keys, so {"net": {"ca_file": "x"}} and
    // {"net.ca_file": "x"} say the same. Numbers and booleans are stored as their JSON text; null erases the key.
    // Throws std::runtime_error, having changed nothing, if the text is no JSON object or holds an array.
    static void LoadJSON(std::string_view inJSON);
};

// The name of one setting, with the value that it has while the host has given none. Both texts are literals.
class QEL_EXPORT Setting {
public:
    constexpr explicit Setting(std::string_view inKey, std::string_view inDefault = {})
        : mKey(inKey), mDefault(inDefault) {}

    constexpr std::string_view Key() const { return mKey; }

    // The current value, or the default.
    std::string Get() const;
    bool IsTrue() const { return Get() == "true"; }
    // The value as a whole number of at least inLeast. A value that is none counts as the default, so that a host
    // cannot switch a limit off by a slip.
    int GetCount(int inLeast = 0) const;
    void Set(std::string_view inValue) const { Settings::Set(mKey, inValue); }

    // The value, for work that cannot be done without one. If it is empty, traces `RefusalMessage` as an error
    // (category "qelcore.settings") and returns nothing; the caller then refuses the work.
    std::optional<std::string> Require() const;

    // One line that names the missing setting, for a caller that has a way of its own to say why it refused.
    std::string RefusalMessage() const;

private:
    std::string_view mKey;
    std::string_view mDefault;
};

// Gives a setting a value for its own lifetime, then puts back what was there.
class QEL_EXPORT ScopedSetting {
public:
    ScopedSetting(const Setting& inSetting, std::string_view inValue);
    ~ScopedSetting();

    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    std::string_view mKey;
    std::optional<std::string> mPrevious;
};

} // namespace qelcore::config
