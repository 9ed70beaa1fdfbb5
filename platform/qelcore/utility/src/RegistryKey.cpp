/*
 * Keeps each key as a JSON file that is loaded for every read and replaced as a whole by a change.
 * Setters and DeleteValue go through Change, which queues the edit if this thread has a delaying
 * scope and otherwise hands it to Store. Store waits for its turn, loads the file, applies the
 * edits and saves. Read takes no lock; it loads the file and lays the thread's own queued edits
 * over it.
 */
#include <qelcore/utility/RegistryKey.h>

#include <qelcore/debug/Trace.h>
#include <qelcore/filesupport/SafeSave.h>
#include <qelcore/serialization/JSON.h>
#include <qelcore/utility/Hash.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace qelcore::utility {
namespace {

using namespace std::chrono_literals;
using filesupport::File;
using serialization::JSONValue;

// The file of a key is a JSON object of its values.
using Values = serialization::grammar::object;

// New values by name; an empty one deletes.
using Edits = std::map<UTF8String, JSONValue>;

constexpr std::string_view kTraceCategory = "qelcore.registry";
constexpr int kTraceLevel = 2;

// A process that is stopped in the middle of a write must not hang the others.
constexpr auto kLongestWaitForWriter = 2s;

} // namespace

struct ScDelayFlushingChangesToOS::Changes : std::map<File, Edits> {};

namespace {

// The changes of this thread's outermost scope, which owns them. Null means that a change goes
// straight to its file.
constinit thread_local ScDelayFlushingChangesToOS::Changes* sDelayed = nullptr;

// Throws for a file that is there and cannot be read, which must then not be replaced.
Values Load(const File& inFile) {
    const auto root = serialization::JSONParse(filesupport::ReadFileIfPresent(inFile).value_or(""));
    return root && serialization::IsObject(*root) ? serialization::AsObject(*root) : Values();
}

void Apply(const Edits& inEdits, Values& ioValues) {
    for (const auto& [name, value] : inEdits) {
        // An empty string is still a value and is stored; just a JSONValue that holds nothing
        // deletes.
        if (value.empty()) {
            ioValues.erase(name);
        } else {
            serialization::AddToObject(ioValues, name, value);
        }
    }
}

// Makes writers take turns, so that none undoes a change that was made after it read the file.
class WritersTurn {
public:
    // Members are initialised in the order of their declaration, so the mutex is taken first, and
    // one thread of the process at a time tries for the file lock. The one mutex serves all keys.
    explicit WritersTurn(const File& inFile) : mAmongThreads(GetMutex()), mAmongProcesses(PrepareLockFile(inFile)) {
        const auto deadline = std::chrono::steady_clock::now() + kLongestWaitForWriter;
        while (!mAmongProcesses.TryLock()) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw filesupport::file_exception(inFile, "lock", std::make_error_code(std::errc::timed_out));
            }
            std::this_thread::sleep_for(1ms);
        }
    }

private:
    // Immortal, so that a change made during static destruction still finds its mutex.
    static std::mutex& GetMutex() {
        static Immortal<std::mutex> sMutex;
        return *sMutex;
    }

    // X.json is guarded by X.lock beside it, so the key's own file can be replaced while the lock
    // is held. The folder must exist before the lock file can be opened in it.
    static File PrepareLockFile(const File& inFile) {
        inFile.Parent().Create();
        return File(std::filesystem::path(inFile.Path()).replace_extension(".lock"));
    }

    const std::lock_guard<std::mutex> mAmongThreads;
    filesupport::OPlatformByteStream mAmongProcesses;
};

template <std::invocable Operation>
Result Attempt(const Operation& inOperation) {
    try {
        inOperation();
        return kSuccess;
    } catch (const std::exception& error) {
        QEL_TRACE(kTraceLevel, kTraceCategory, fmt::format("{}\n", error.what()));
        return kErrorUnknown;
    }
}

Result Store(const File& inFile, const Edits& inEdits) {
    return Attempt([&] {
        // Held from before the load until after the commit. Loaded any earlier, the values could
        // lack another writer's change, and saving them would undo it.
        const WritersTurn turn(inFile);
        Values values = Load(inFile);
        const UTF8String before = serialization::GetJSONUTF8String(values);
        Apply(inEdits, values);
        // Setting a value to what it already is, or deleting one that is not there, writes
        // nothing.
        if (const UTF8String after = serialization::GetJSONUTF8String(values); after != before) {
            filesupport::SafeSave save(inFile, filesupport::SafeSave::Access::kOwnerOnly);
            save.Write(after);
            save.Commit(filesupport::SafeSave::Durability::kProcessEnd);
        }
    });
}

Result Change(const File& inFile, std::string_view inName, JSONValue inValue) {
    if (inFile.IsEmpty()) {
        return kErrorUnknown;
    }
    if (!sDelayed) {
        return Store(inFile, {{UTF8String(inName), std::move(inValue)}});
    }
    (*sDelayed)[inFile].insert_or_assign(UTF8String(inName), std::move(inValue));
    return kSuccess;
}

template <typename T>
Result Read(const File& inFile, std::string_view inName, T& outValue) {
    Values values;
    // A failed load is traced and leaves the values empty, so queued edits can still answer.
    Attempt([&] { values = Load(inFile); });
    if (sDelayed && sDelayed->contains(inFile)) {
        Apply(sDelayed->at(inFile), values);
    }
    // The cast gives null unless the held type is exactly T, so a number is never read as a
    // boolean.
    const T* const value = boost::any_cast<T>(serialization::GetVariantInObject(values, inName));
    if (!value) {
        return kErrorUnknown;
    }
    outValue = *value;
    return kSuccess;
}

} // namespace

// The path is hashed as it is given: a difference in case or a trailing backslash makes another
// key. The root takes no part.
void RegistryKey::Create(RegistryRootKey, std::string_view inPath) {
    HashValueMixerState hash;
    UpdateHashState(hash, inPath);
    Attempt([&] {
        const filesupport::Dir folder(filesupport::Dir::GlobalPrefDir(), "qelcore/registry");
        mFile = File(folder, GetHashResult(hash).AsUTF8String() + ".json");
    });
}

Result RegistryKey::GetUInt32Value(std::string_view inName, std::uint32_t& outValue) const {
    std::int64_t number = 0;
    // Numbers are held as signed 64-bit, so 4294967296 is refused here and does not wrap to 0.
    if (Read(mFile, inName, number) != kSuccess || !std::in_range<std::uint32_t>(number)) {
        return kErrorUnknown;
    }
    outValue = static_cast<std::uint32_t>(number);
    return kSuccess;
}

Result RegistryKey::GetBooleanValue(std::string_view inName, bool& outValue) const {
    return Read(mFile, inName, outValue);
}

Result RegistryKey::GetStringValue(std::string_view inName, UTF8String& outValue) const {
    return Read(mFile, inName, outValue);
}

Result RegistryKey::SetUInt32Value(std::string_view inName, std::uint32_t inValue) const {
    // Widened because GetUInt32Value asks for exactly this type.
    return Change(mFile, inName, std::int64_t{inValue});
}

Result RegistryKey::SetBooleanValue(std::string_view inName, bool inValue) const {
    return Change(mFile, inName, inValue);
}

Result RegistryKey::SetStringValue(std::string_view inName, std::string_view inValue) const {
    return Change(mFile, inName, UTF8String(inValue));
}

Result RegistryKey::DeleteValue(std::string_view inName) const {
    return Change(mFile, inName, {});
}

ScDelayFlushingChangesToOS::ScDelayFlushingChangesToOS() : mChanges(sDelayed ? nullptr : std::make_unique<Changes>()) {
    if (mChanges) {
        sDelayed = mChanges.get();
    }
}

ScDelayFlushingChangesToOS::~ScDelayFlushingChangesToOS() {
    if (mChanges) {
        // Reset before the stores, so that no later change is queued in a map that is about to go.
        sDelayed = nullptr;
        for (const auto& [file, edits] : *mChanges) {
            // Store reports a failure by its result, so the other keys still get their turn.
            Store(file, edits);
        }
    }
}

} // namespace qelcore::utility
