/*
 * Supplies the two Linux steps behind replacing and creating files: flushing a folder's entries,
 * and a rename that refuses to overwrite.
 */
#include <qelcore/filesupport/src/System.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qelcore::filesupport {

void SyncDir(const Dir& inDir) noexcept {
    if (const int descriptor = ::open(inDir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

std::error_code RenameWithoutReplacing(const File& inFrom, const File& inTo) noexcept {
    const char* from = inFrom.Path().c_str();
    const char* to = inTo.Path().c_str();
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return {};
    }
    // Network file systems lack that flag, but have hard links.
    if (errno == EINVAL && ::link(from, to) == 0) {
        ::unlink(from);
        return {};
    }
    // If link was tried, errno is its own; it too reports EEXIST for a taken name, so callers see
    // file_exists either way.
    return {errno, std::generic_category()};
}

} // namespace qelcore::filesupport
