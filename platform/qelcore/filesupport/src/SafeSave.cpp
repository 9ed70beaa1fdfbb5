#include <qelcore/filesupport/SafeSave.h>

#include <qelcore/filesupport/src/System.h>
#include <qelcore/utility/Guid.h>

namespace qelcore::filesupport {
namespace {

namespace fs = std::filesystem;

File FollowLinks(const File& inFile) {
    std::error_code error;
    const fs::path destination = fs::canonical(inFile.Path(), error);
    return error ? inFile : File(destination);
}

// Whoever lists the folder by the target's extension must not take the remains of a killed save for a file of theirs.
std::string TempNameFor(const File& inTarget) {
    return "." + Guid::CreateUnique().AsUTF8String() + (inTarget.GetExtension() == u".tmp" ? ".new" : ".tmp");
}

// The temporary file has them from its creation on, so the new content is never more exposed than the old.
fs::perms PermissionsFor(const File& inTarget, SafeSave::Access inAccess) {
    constexpr fs::perms kOwner = fs::perms::owner_read | fs::perms::owner_write;
    if (inAccess == SafeSave::Access::kOwnerOnly) {
        return kOwner;
    }
    std::error_code error;
    const fs::perms present = fs::status(inTarget.Path(), error).permissions();
    return error ? OPlatformByteStream::kDefaultPermissions : (present & fs::perms::all) | kOwner;
}

} // namespace

SafeSave::SafeSave(const File& inTarget, Access inAccess)
    : mTarget(FollowLinks(inTarget)),
      mTempFile(mTarget.Parent(), TempNameFor(inTarget)),
      mStream(mTempFile, OPlatformByteStream::Mode::kCreateNew, PermissionsFor(mTarget, inAccess)) {}

SafeSave::~SafeSave() {
    if (std::error_code ignored; !mTempFile.IsEmpty()) {
        fs::remove(mTempFile.Path(), ignored);
    }
}

void SafeSave::Commit(Durability inDurability) {
    // Without the waits every process still sees the old name or the new one, and the system keeps what was written.
    const bool waits = inDurability == Durability::kMachineEnd;
    if (waits) {
        mStream.OSFlush();
    }
    mStream.Close();
    std::error_code error;
    fs::rename(mTempFile.Path(), mTarget.Path(), error);
    if (error) {
        throw file_exception(mTarget, "replace", error);
    }
    mTempFile = {};
    if (waits) {
        SyncDir(mTarget.Parent());
    }
}

bool SafeSave::CommitIfAbsent(Durability inDurability) {
    const bool waits = inDurability == Durability::kMachineEnd;
    if (waits) {
        mStream.OSFlush();
    }
    mStream.Close();
    const std::error_code error = RenameWithoutReplacing(mTempFile, mTarget);
    if (error == std::errc::file_exists) {
        return false;
    }
    if (error) {
        throw file_exception(mTarget, "create", error);
    }
    mTempFile = {};
    if (waits) {
        SyncDir(mTarget.Parent());
    }
    return true;
}

} // namespace qelcore::filesupport
