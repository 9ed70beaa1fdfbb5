#include <qelappsupport/analytics/src/event/MachineID.h>

#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/filesupport/ByteStream.h>
#include <qelcore/filesupport/File.h>
#include <qelcore/filesupport/SafeSave.h>
#include <qelcore/logging/Log.h>
#include <qelcore/string/CString.h>
#include <qelcore/utility/Guid.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <atomic>
#include <mutex>
#include <string>
#include <tuple>

namespace qelappsupport::analytics {
namespace {

using namespace qelcore::filesupport;

// Empty for a missing file. The text ends at the first NUL, so a file that a crash filled with zeros holds none.
std::string ReadText(const File& inFile) {
    return std::string(qelcore::string::UpToFirstNul(ReadFileIfPresent(inFile).value_or("")));
}

// The first event of an account may be logged on the host's main thread, which must not wait for the disk. A file
// that a crash of the machine leaves empty is given a new value, like a missing one.
constexpr auto kDurability = SafeSave::Durability::kProcessEnd;

// Of all who race to create the file, one does and the others change nothing.
void CreateUnlessPresent(const File& inFile, SafeSave::Access inAccess) {
    inFile.Parent().Create();
    SafeSave save(inFile, inAccess);
    save.Write(qelcore::Guid::CreateUnique().AsUTF8String());
    std::ignore = save.CommitIfAbsent(kDurability);
}

// No rename replaces only a blank file, so those who found it blank take turns, and each looks again.
void ReplaceIfBlank(const File& inFile, SafeSave::Access inAccess) {
    OPlatformByteStream turn(inFile, OPlatformByteStream::Mode::kKeep);
    turn.Lock();
    if (ReadText(inFile).empty()) {
        SafeSave save(inFile, inAccess);
        save.Write(qelcore::Guid::CreateUnique().AsUTF8String());
        save.Commit(kDurability);
    }
}

// Gives a file that is missing or holds no text a new value, unless somebody else is faster, and returns what it holds.
std::string CreateText(const File& inFile, SafeSave::Access inAccess) {
    CreateUnlessPresent(inFile, inAccess);
    if (ReadText(inFile).empty()) {
        ReplaceIfBlank(inFile, inAccess);
    }
    return ReadText(inFile);
}

class StoredValue {
public:
    StoredValue(const char* inFileName, SafeSave::Access inAccess) : mFileName(inFileName), mAccess(inAccess) {}

    std::string_view Get() {
        if (!mIsKnown.load(std::memory_order_acquire)) {
            // Not under the lock: a failure is reported, and whoever hears of it may well log an event.
            std::string value = ReadOrCreate();
            if (value.empty()) {
                return {};
            }
            const std::lock_guard lock(mMutex);
            if (mValue.empty()) {
                mValue = std::move(value);
                mIsKnown.store(true, std::memory_order_release);
            }
        }
        return mValue;
    }

private:
    std::string ReadOrCreate() const {
        const File file(Dir(Dir::GlobalPrefDir(), qelcore::config::GetCompanyName()), mFileName);
        const char* activity = "reading";
        try {
            if (std::string text = ReadText(file); !text.empty()) {
                return text;
            }
            activity = "writing";
            return CreateText(file, mAccess);
        } catch (...) {
            const std::string description =
                qelcore::logging::LogException(std::current_exception(), "qelappsupport.analytics.GetCreateMachineID");
            QEL_ASSERT(false, fmt::format("Exception {} file {}: {}", activity, mFileName, description));
            return {};
        }
    }

    const char* const mFileName;
    const SafeSave::Access mAccess;

    std::mutex mMutex; // Guards mValue until mIsKnown; it never changes after that.
    std::string mValue;
    std::atomic<bool> mIsKnown = false;
};

} // namespace

std::string_view GetCachedMachineID() {
    static qelcore::utility::Immortal<StoredValue> sMachineID("qelAnalyticsID.dat", SafeSave::Access::kAsBefore);
    return sMachineID->Get();
}

std::string_view GetCachedPrivacySalt() {
    static qelcore::utility::Immortal<StoredValue> sSalt("qelAnalyticsPS.dat", SafeSave::Access::kOwnerOnly);
    return sSalt->Get();
}

} // namespace qelappsupport::analytics
