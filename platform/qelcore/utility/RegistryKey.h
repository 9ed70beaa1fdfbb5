// The per-user settings store: small typed values that outlive the process, grouped under keys.
//
//     RegistryKey key;
//     key.Create(RegistryRootKey::kCurrentUser, R"(Software\Company\Editor\3.1\)");
//     key.SetUInt32Value("Launches", launches + 1);
//
// A key is one file in "qelcore/registry" of the global preferences folder, named by a hash of the key's path, so a
// path can be any text. A change is seen by every process when its call returns, and survives however the process
// ends. No call waits for the storage device, so that none can hold up its thread on a busy disk: if the machine stops
// before the system has written a change back, the key may lose it, or read as empty. A damaged key reads as empty, and
// the next change replaces it. Any number of threads and processes may use one key. No failure throws.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/filesupport/File.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/Result.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace qelcore::utility {

enum class RegistryRootKey { kCurrentUser = 0 };

class QEL_EXPORT RegistryKey {
public:
    // Chooses the key; until then every operation fails. Its file appears with its first value.
    void Create(RegistryRootKey inRoot, std::string_view inPath);

    // Each fails, and leaves outValue as it is, unless the key has a value of that name and type.
    Result GetUInt32Value(std::string_view inName, std::uint32_t& outValue) const;
    Result GetBooleanValue(std::string_view inName, bool& outValue) const;
    Result GetStringValue(std::string_view inName, UTF8String& outValue) const;

    // Each adds the value, or replaces the one of that name whatever its type. Names and texts are UTF-8.
    Result SetUInt32Value(std::string_view inName, std::uint32_t inValue) const;
    Result SetBooleanValue(std::string_view inName, bool inValue) const;
    Result SetStringValue(std::string_view inName, std::string_view inValue) const;

    // Succeeds also if there is no such value.
    Result DeleteValue(std::string_view inName) const;

private:
    filesupport::File mFile;
};

// Collects the changes that this thread makes while it lives, and then stores those of each key in one write: all or
// none of them. Until then only this thread sees them, and a failure to store them is only traced. Scopes nest.
class QEL_EXPORT ScDelayFlushingChangesToOS {
public:
    struct Changes;

    ScDelayFlushingChangesToOS();
    ~ScDelayFlushingChangesToOS();

private:
    const std::unique_ptr<Changes> mChanges; // null in all but the outermost scope
};

} // namespace qelcore::utility
