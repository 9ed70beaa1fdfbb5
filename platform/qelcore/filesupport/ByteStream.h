// Reading and writing the bytes of a file. Nothing is buffered, and every failure throws file_exception. A stream is
// used by one thread at a time, except where an operation says otherwise.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/filesupport/File.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qelcore::filesupport {

// An open file. Child processes do not inherit it.
class QEL_EXPORT PlatformByteStream {
public:
    PlatformByteStream(const PlatformByteStream&) = delete;
    PlatformByteStream& operator=(const PlatformByteStream&) = delete;

    std::uint64_t Length() const;

    // Claims the file until it is closed. False if another stream, in any process, has claimed it. The claim binds
    // only those who ask, and nobody on a file system that has no locks.
    [[nodiscard]] bool TryLock();

    // Whether the name it was opened by still leads to this very file, and is its only name.
    bool HasItsName() const;

protected:
    PlatformByteStream(File inFile, int inFlags, std::filesystem::perms inPermissions);
    ~PlatformByteStream();

    File mFile;
    int mDescriptor;
};

class QEL_EXPORT IPlatformByteStream : public PlatformByteStream {
public:
    explicit IPlatformByteStream(const File& inFile);

    // Returns the number of bytes read, which is less than asked for only at the end of the file.
    std::size_t ReadBlock(void* outBuffer, std::size_t inCount);

    std::string ReadToEnd();
};

class QEL_EXPORT OPlatformByteStream : public PlatformByteStream {
public:
    enum class Mode {
        kKeep,      // keeps what the file holds; a symbolic link at its name is refused
        kTruncate,  // empties the file
        kCreateNew, // refuses if anything has that name
    };

    // What a new file allows, before the process's mask.
    static constexpr auto kDefaultPermissions = static_cast<std::filesystem::perms>(0666);

    // Creates a missing file, but not its folder. Writing starts at offset 0.
    explicit OPlatformByteStream(const File& inFile, Mode inMode = Mode::kKeep,
                                 std::filesystem::perms inPermissions = kDefaultPermissions);

    // Writes the bytes, and nothing else, after those of the previous call.
    OPlatformByteStream& operator<<(std::string_view inBytes);

    // Several threads may write at once.
    void WriteBlockAt(std::uint64_t inOffset, std::string_view inBytes);

    // Cuts the file, or extends it with zeros.
    void SetLength(std::uint64_t inLength);

    // Waits until no other stream, in any process, has locked the file, and keeps the lock until this one is closed.
    // It binds only those who call this too.
    void Lock();

    // Returns once all that was written is on the storage device.
    void OSFlush();

    // The destructor closes too, but cannot report a write that failed late. Nothing may be called after this.
    void Close();

    // Reports what Close would, but keeps the file open, and so claimed.
    void CheckClose();

private:
    std::uint64_t mPosition = 0;
};

// The whole file, or nothing if there is no such file. A file that is there and cannot be read throws.
QEL_EXPORT std::optional<std::string> ReadFileIfPresent(const File& inFile);

} // namespace qelcore::filesupport
