/*
 * Implements the byte streams directly on Linux file descriptors: a common base opens, measures
 * and closes, and the two classes built on it read and write. System calls whose failure matters
 * go through Call, which turns it into a file_exception that names the file and keeps the system's
 * error code. The writer tracks its own position, so appending and writing at an offset do not
 * disturb each other. ReadFileIfPresent relies on the kept error code to tell a missing file from
 * one that cannot be read.
 */
#include <qelcore/filesupport/ByteStream.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qelcore::filesupport {
namespace {

// Makes a system call, again whenever a signal interrupts it, and throws if it fails.
auto Call(const File& inFile, std::string_view inAction, auto inSystemCall) {
    while (true) {
        // Zero is a success too: read gives it at the end of the file.
        if (const auto result = inSystemCall(); result >= 0) {
            return result;
        }
        if (errno != EINTR) {
            throw file_exception(inFile, inAction, {errno, std::generic_category()});
        }
    }
}

// The descriptor is gone even if the call fails, so it is never repeated.
void CloseDescriptor(const File& inFile, int inDescriptor) {
    if (::close(inDescriptor) != 0 && errno != EINTR) {
        throw file_exception(inFile, "close", {errno, std::generic_category()});
    }
}

// With kKeep the open fails if the last component is a symbolic link. In the remaining case O_EXCL
// makes it fail if the name is taken by anything at all.
int OpenFlags(OPlatformByteStream::Mode inMode) {
    using enum OPlatformByteStream::Mode;
    return O_WRONLY | O_CREAT | (inMode == kKeep ? O_NOFOLLOW : inMode == kTruncate ? O_TRUNC : O_EXCL);
}

} // namespace

// The open call uses mFile, so that must be initialised before mDescriptor. The permissions matter
// only if the call creates the file, and the process's mask still narrows them.
PlatformByteStream::PlatformByteStream(File inFile, int inFlags, std::filesystem::perms inPermissions)
    : mFile(std::move(inFile)), mDescriptor(Call(mFile, "open", [&] {
          return ::open(mFile.Path().c_str(), inFlags | O_CLOEXEC, static_cast<mode_t>(inPermissions));
      })) {}

// Errors are dropped here, since a destructor must not throw; call Close to learn of them.
PlatformByteStream::~PlatformByteStream() {
    if (mDescriptor >= 0) {
        ::close(mDescriptor);
    }
}

std::uint64_t PlatformByteStream::Length() const {
    struct stat status {};
    Call(mFile, "measure", [&] { return ::fstat(mDescriptor, &status); });
    return static_cast<std::uint64_t>(status.st_size);
}

// Does not wait. False means that the lock is held through another opening of the file; a failure
// for any other reason counts as true.
bool PlatformByteStream::TryLock() {
    return ::flock(mDescriptor, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// Tells whether the path still leads to the file that was opened, which ceases to be so once
// another is renamed over it. Because of lstat, a symbolic link at the path does not count, and
// neither does a file with a second hard link.
bool PlatformByteStream::HasItsName() const {
    struct stat opened {};
    struct stat named {};
    return ::fstat(mDescriptor, &opened) == 0 && ::lstat(mFile.Path().c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && named.st_nlink <= 1;
}

IPlatformByteStream::IPlatformByteStream(const File& inFile) : PlatformByteStream(inFile, O_RDONLY, {}) {}

std::size_t IPlatformByteStream::ReadBlock(void* outBuffer, std::size_t inCount) {
    std::size_t done = 0;
    // A single read may deliver less than was asked for, so a result below inCount means that the
    // end was reached.
    while (done < inCount) {
        const ssize_t count = Call(
            mFile, "read", [&] { return ::read(mDescriptor, static_cast<char*>(outBuffer) + done, inCount - done); });
        if (count == 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    return done;
}

std::string IPlatformByteStream::ReadToEnd() {
    // The length is only a hint: the file may grow, and a pipe has none.
    std::string bytes(Length() + 1, '\0');
    std::size_t done = ReadBlock(bytes.data(), bytes.size());
    // A full buffer means there may be more. The extra byte above spares a regular file this loop:
    // 5 bytes go into a buffer of 6 and leave it unfilled. With a stated length of 0 the buffer
    // grows from 1 byte to 4098.
    while (done == bytes.size()) {
        bytes.resize(2 * done + 4096);
        done += ReadBlock(bytes.data() + done, bytes.size() - done);
    }
    bytes.resize(done);
    return bytes;
}

OPlatformByteStream::OPlatformByteStream(const File& inFile, Mode inMode, std::filesystem::perms inPermissions)
    : PlatformByteStream(inFile, OpenFlags(inMode), inPermissions) {}

OPlatformByteStream& OPlatformByteStream::operator<<(std::string_view inBytes) {
    // The position moves only after the whole block is written, so a failed write leaves it where
    // it was.
    WriteBlockAt(mPosition, inBytes);
    mPosition += inBytes.size();
    return *this;
}

void OPlatformByteStream::WriteBlockAt(std::uint64_t inOffset, std::string_view inBytes) {
    // The system may take only part of the bytes; the rest follows at the advanced offset.
    while (!inBytes.empty()) {
        const auto count = static_cast<std::size_t>(Call(mFile, "write", [&] {
            return ::pwrite(mDescriptor, inBytes.data(), inBytes.size(), static_cast<off_t>(inOffset));
        }));
        inBytes.remove_prefix(count);
        inOffset += count;
    }
}

void OPlatformByteStream::SetLength(std::uint64_t inLength) {
    Call(mFile, "resize", [&] { return ::ftruncate(mDescriptor, static_cast<off_t>(inLength)); });
}

void OPlatformByteStream::Lock() {
    Call(mFile, "lock", [&] { return ::flock(mDescriptor, LOCK_EX); });
}

void OPlatformByteStream::OSFlush() {
    Call(mFile, "write", [&] { return ::fsync(mDescriptor); });
}

void OPlatformByteStream::Close() {
    // The member is cleared before the call, so even if this throws, the destructor does not close
    // a number that may by then belong to another file. A second Close throws.
    CloseDescriptor(mFile, std::exchange(mDescriptor, -1));
}

// Closes a duplicate, which brings out the errors that the system reports on closing while the
// stream itself stays open and keeps its lock.
void OPlatformByteStream::CheckClose() {
    CloseDescriptor(mFile, Call(mFile, "close", [&] { return ::fcntl(mDescriptor, F_DUPFD_CLOEXEC, 0); }));
}

std::optional<std::string> ReadFileIfPresent(const File& inFile) {
    try {
        return IPlatformByteStream(inFile).ReadToEnd();
    } catch (const file_exception& failure) {
        if (failure.GetError() == std::errc::no_such_file_or_directory) {
            return std::nullopt;
        }
        throw;
    }
}

} // namespace qelcore::filesupport
