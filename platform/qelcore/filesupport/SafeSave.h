// Replaces a file so that, whenever the process dies, it holds either all its old or all its new bytes; and, unless it
// was committed with `Durability::kProcessEnd`, whenever the machine does.
//
//     SafeSave save(file);
//     save.Write(text);
//     save.Commit();
//
// Surviving the machine's end means waiting for the storage device, which on a busy one can take seconds. A file that
// need only survive the process's end is committed with `Durability::kProcessEnd`, which never waits for it.
//
// Every failure throws file_exception and leaves the target as it was. One thread uses an object; any number of
// objects and processes may save to one target, and the last to commit wins.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/filesupport/ByteStream.h>
#include <qelcore/filesupport/File.h>

#include <string_view>

namespace qelcore::filesupport {

class QEL_EXPORT SafeSave {
public:
    enum class Access {
        kAsBefore, // the replaced file's permissions, or the usual ones, less the process's mask
        kOwnerOnly,
    };

    // Creates the temporary file in the target's folder, which must exist. If the target is a symbolic link to a file,
    // that file is the one replaced.
    explicit SafeSave(const File& inTarget, Access inAccess = Access::kAsBefore);

    // Deletes the temporary file, unless it was committed.
    ~SafeSave();

    // A hidden sibling of the target, with a short name and another extension. It may be written through a stream of
    // the caller's own instead of with Write.
    const File& GetTempFile() const noexcept { return mTempFile; }

    // Appends to the new content.
    void Write(std::string_view inBytes) { mStream << inBytes; }

    enum class Durability {
        kMachineEnd, // Commit returns once the new content and name are on the storage device
        kProcessEnd, // Commit returns at once; if the machine stops before the system has written the file back, the
                     // target may hold the old content, the new, or none
    };

    // Puts the new content in the target's place. Commit once, in either way.
    void Commit(Durability inDurability = Durability::kMachineEnd);

    // The same, but only if there is no target yet. Of several that race, exactly one gets true.
    [[nodiscard]] bool CommitIfAbsent(Durability inDurability = Durability::kMachineEnd);

private:
    File mTarget;
    File mTempFile; // empty once committed
    OPlatformByteStream mStream;
};

} // namespace qelcore::filesupport
