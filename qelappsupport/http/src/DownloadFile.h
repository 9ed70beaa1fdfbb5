// The temporary file of one download, beside its output. The object claims the file for as long as it lives, pauses
// included, so that no other download, in this process or another, writes into it.
//
// Failures throw file_exception. Destroying the object leaves the file on disk. Sync may overlap any other call.
#pragma once

#include <qelcore/filesupport/ByteStream.h>
#include <qelcore/filesupport/File.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

namespace qelappsupport::http {

class DownloadFile {
public:
    using File = qelcore::filesupport::File;

    // An empty "<output>.download.bin", or "<output>.2.download.bin" and so on if that name is claimed or is anything
    // but a plain file. An unclaimed leftover is taken over.
    static std::shared_ptr<DownloadFile> Create(const File& inOutput);

    // An existing file with its content; null if it is missing or cannot be claimed.
    static std::shared_ptr<DownloadFile> Reopen(const File& inFile);

    // The name that Create could have given for inOutput, as the system spells it, if inSpelling spells it as a pause
    // state does; otherwise the empty File. A state cannot spell a path that is not UTF-8, and its spelling of such a
    // name may be the very spelling of another file's.
    static File FindName(const File& inSpelling, const File& inOutput);
    static bool IsNamedFor(const File& inSpelling, const File& inOutput) {
        return !FindName(inSpelling, inOutput).IsEmpty();
    }

    const File& GetFile() const { return mFile; }

    // Whether the file is still under its name, at this length.
    bool IsIntact(std::uint64_t inSize) const { return mStream.HasItsName() && mStream.Length() == inSize; }

    // Gives the file its length, unless the disk has no room for that.
    void Allocate(std::uint64_t inSize);

    // One write at a time: the system would only make them queue for the file.
    void Write(std::uint64_t inOffset, std::string_view inBytes) {
        const std::lock_guard lock(mWriteMutex);
        mStream.WriteBlockAt(inOffset, inBytes);
    }

    // Waits for the storage device, and reports writes that failed late. Once it has failed it always does: the
    // system tells of a lost write only once, and perhaps to a stream that a pause has retired.
    void Sync();

    // Replaces the output, if the file is intact.
    void MoveOnto(const File& inOutput, std::uint64_t inSize);

    // Deletes the file unless its name has gone to another. A failure is only traced.
    void SafeDelete() const;

    // Whether the process's `exit` deletes the file as SafeDelete does, as it must for a running download: nothing
    // could resume it. A paused download's file is kept, since its state names it. Off at first.
    void SetDeletedAtExit(bool inDeleted);

    // Deletes the file as SafeDelete does, and lets go of it on a pool thread. The name is gone when this returns, but
    // the last close of a deleted file frees its blocks, which for a large one takes seconds that the caller, perhaps
    // the host's main thread, must not wait.
    static void Discard(std::shared_ptr<DownloadFile> inFile);

    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

private:
    explicit DownloadFile(const File& inFile) : mFile(inFile), mStream(inFile) {}

    // Opens or creates the file; null if it is somebody else's.
    static std::shared_ptr<DownloadFile> Claim(const File& inFile);

    const File mFile;
    qelcore::filesupport::OPlatformByteStream mStream;

    std::mutex mWriteMutex; // Held while writing.
    std::mutex mSyncMutex;  // Guards mSyncError, and is held while syncing.
    std::error_code mSyncError;

    std::atomic<bool> mIsDeletedAtExit = false;
};

} // namespace qelappsupport::http
