#include <qelappsupport/http/src/DownloadFile.h>

#include <qelappsupport/http/src/DownloadTrace.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/threads/Executor.h>
#include <qelcore/threads/Shutdown.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace qelappsupport::http {
namespace {

namespace fs = std::filesystem;
using qelcore::filesupport::file_exception;

constexpr int kMostDownloadsToOneOutput = 1000;

// The name that Create tries in the given turn, counting from 1.
DownloadFile::File NameFor(const DownloadFile::File& inOutput, int inTurn) {
    const std::string distinction = inTurn == 1 ? "" : fmt::format(".{}", inTurn);
    return DownloadFile::File(inOutput.Path().native() + distinction + ".download.bin");
}

fs::file_status StatusOf(const DownloadFile::File& inFile) {
    std::error_code ignored;
    return fs::symlink_status(inFile.Path(), ignored);
}

// The files that `exit` deletes. It comes while other threads may still write to them or let go of them, and must not
// wait: a name is all that goes, and the process's end closes the files.
class FilesDeletedAtExit {
public:
    FilesDeletedAtExit() {
        qelcore::threads::CallAtExit([this] { DeleteAll(); });
    }

    void Add(const DownloadFile& inFile) {
        const std::lock_guard lock(mMutex);
        mFiles.insert(&inFile);
    }

    void Remove(const DownloadFile& inFile) {
        const std::lock_guard lock(mMutex);
        mFiles.erase(&inFile);
    }

private:
    void DeleteAll() {
        const std::lock_guard lock(mMutex);
        for (const DownloadFile* file : std::exchange(mFiles, {})) {
            file->SafeDelete();
        }
    }

    std::mutex mMutex; // Guards mFiles. A file leaves them in its destructor, before its members go.
    std::set<const DownloadFile*> mFiles;
};

FilesDeletedAtExit& GetFilesDeletedAtExit() {
    static qelcore::utility::Immortal<FilesDeletedAtExit> sFiles;
    return *sFiles;
}

} // namespace

DownloadFile::~DownloadFile() {
    if (mIsDeletedAtExit) {
        GetFilesDeletedAtExit().Remove(*this);
    }
}

std::shared_ptr<DownloadFile> DownloadFile::Create(const File& inOutput) {
    for (int turn = 1; turn <= kMostDownloadsToOneOutput; ++turn) {
        const File candidate = NameFor(inOutput, turn);
        if (const fs::file_status status = StatusOf(candidate); fs::exists(status) && !fs::is_regular_file(status)) {
            continue;
        }
        if (auto file = Claim(candidate)) {
            file->mStream.SetLength(0);
            return file;
        }
    }
    throw file_exception(inOutput, "name a temporary file for", std::make_error_code(std::errc::file_exists));
}

std::shared_ptr<DownloadFile> DownloadFile::Reopen(const File& inFile) {
    try {
        return fs::is_regular_file(StatusOf(inFile)) ? Claim(inFile) : nullptr;
    } catch (const file_exception&) {
        return nullptr;
    }
}

DownloadFile::File DownloadFile::FindName(const File& inSpelling, const File& inOutput) {
    const qelcore::UTF16String path = inSpelling.FullPath();
    for (int turn = 1; turn <= kMostDownloadsToOneOutput; ++turn) {
        if (File name = NameFor(inOutput, turn); name.FullPath() == path) {
            return name;
        }
    }
    return {};
}

std::shared_ptr<DownloadFile> DownloadFile::Claim(const File& inFile) {
    const std::shared_ptr<DownloadFile> file(new DownloadFile(inFile));
    // Between the opening and the lock, the previous holder may have made this very file its output.
    return file->mStream.TryLock() && file->mStream.HasItsName() ? file : nullptr;
}

void DownloadFile::Allocate(std::uint64_t inSize) {
    std::error_code error;
    const fs::space_info disk = fs::space(mFile.Path(), error);
    const bool spaceIsKnown = !error && disk.capacity > 0;
    if (spaceIsKnown && inSize > disk.available) {
        throw file_exception(mFile, "make room for", std::make_error_code(std::errc::no_space_on_device));
    }
    mStream.SetLength(inSize);
}

void DownloadFile::Sync() {
    const std::lock_guard lock(mSyncMutex);
    if (mSyncError) {
        throw file_exception(mFile, "write", mSyncError);
    }
    try {
        mStream.OSFlush();
        mStream.CheckClose();
    } catch (const file_exception& failure) {
        mSyncError = failure.GetError();
        throw;
    }
}

void DownloadFile::MoveOnto(const File& inOutput, std::uint64_t inSize) {
    if (!IsIntact(inSize)) {
        throw file_exception(mFile, "rename", std::make_error_code(std::errc::no_such_file_or_directory));
    }
    File(mFile).Rename(inOutput.Path().filename());
}

void DownloadFile::SafeDelete() const {
    try {
        if (mStream.HasItsName()) {
            mFile.Delete();
        }
    } catch (const std::exception& exception) {
        QEL_TRACE(
            kDownloadError, kDownloadTrace,
            fmt::format("SafeDelete: Unexpected error: {}, inFile: {}\n", exception.what(), mFile.Path().native()));
    }
}

void DownloadFile::SetDeletedAtExit(bool inDeleted) {
    if (mIsDeletedAtExit.exchange(inDeleted) == inDeleted) {
        return;
    }
    if (inDeleted) {
        GetFilesDeletedAtExit().Add(*this);
    } else {
        GetFilesDeletedAtExit().Remove(*this);
    }
}

void DownloadFile::Discard(std::shared_ptr<DownloadFile> inFile) {
    if (!inFile) {
        return;
    }
    inFile->SafeDelete();
    // At exit the pool refuses the task and the file closes here; its name is gone already, and the process is ending.
    qelcore::threads::GetIOBoundExecutor()->Post([file = std::move(inFile)]() mutable { file.reset(); });
}

} // namespace qelappsupport::http
