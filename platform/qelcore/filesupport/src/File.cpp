/*
 * Implements the path values Dir and File on top of std::filesystem. Constructors and the Parent
 * methods work on the text of the path alone, while the other operations ask the file system
 * through its non-throwing overloads. Their error codes are then either dropped, where the answer
 * is a plain yes or no, or wrapped in an exception that names the path.
 */
#include <qelcore/filesupport/File.h>

#include <qelcore/filesupport/ByteStream.h>
#include <qelcore/filesupport/src/System.h>

#include <fmt/core.h>

#include <algorithm>

namespace qelcore::filesupport {
namespace {

namespace fs = std::filesystem;

// With the standard operator alone, a name that starts with a separator would take the folder's place.
fs::path Join(const Dir& inDir, const AnyPath& inName) {
    // Joining "/a" and "/b" thus gives "/a/b", not "/b".
    return inDir.Path() / inName.mPath.relative_path();
}

std::string Describe(std::string_view inAction, std::string_view inKind, const fs::path& inPath,
                     std::error_code inError) {
    return fmt::format("Cannot {} the {} \"{}\"{}", inAction, inKind, inPath.native(),
                       inError ? ": " + inError.message() : "");
}

} // namespace

Dir::Dir(AnyPath inPath) : mPath(std::move(inPath.mPath)) {
    // "/a/" has no file name and becomes "/a"; "/" is its own parent and stays as it is.
    if (!mPath.has_filename()) {
        mPath = mPath.parent_path();
    }
}

Dir::Dir(const Dir& inParent, const AnyPath& inName) : Dir(Join(inParent, inName)) {}

Dir Dir::Parent() const {
    // Cutting off the last component would be wrong for these: the parent of "." is "..", and that
    // of ".." is "../..".
    const bool endsInDots = mPath.filename() == "." || mPath.filename() == "..";
    return endsInDots ? Dir((mPath / "..").lexically_normal()) : File(mPath).Parent();
}

bool Dir::Exists() const {
    std::error_code ignored;
    return fs::is_directory(mPath, ignored);
}

bool Dir::Create() const {
    std::error_code ignored;
    fs::create_directories(mPath, ignored);
    // Asking afterwards, rather than trusting the result, also gives true if another process made
    // the folder first.
    return Exists();
}

void Dir::Delete() const {
    std::error_code error;
    fs::remove_all(mPath, error);
    if (error) {
        throw dir_exception(*this, "delete", error);
    }
}

std::vector<File> Dir::Files() const {
    std::vector<File> files;
    std::error_code error;
    // An error in opening or advancing ends the loop and is looked at below.
    for (fs::directory_iterator entry(mPath, error); !error && entry != fs::end(entry); entry.increment(error)) {
        // This follows symbolic links, so a link to a regular file is listed as well.
        if (std::error_code ignored; entry->is_regular_file(ignored)) {
            files.emplace_back(entry->path());
        }
    }
    if (error && error != std::errc::no_such_file_or_directory) {
        throw dir_exception(*this, "list", error);
    }
    std::ranges::sort(files, {}, [](const File& inFile) -> auto& { return inFile.Path().native(); });
    return files;
}

File::File(const Dir& inDir, const AnyPath& inName) : mPath(Join(inDir, inName)) {}

Dir File::Parent() const {
    // A bare name such as "a" lies in the current folder; an empty path has an empty parent.
    return mPath.has_parent_path() || mPath.empty() ? Dir(mPath.parent_path()) : Dir(".");
}

UTF16String File::GetName() const {
    return string::UTF8to16(mPath.filename().native());
}

UTF16String File::GetExtension() const {
    const UTF16String name = GetName();
    // Without a dot, rfind gives npos, which is cut down to the length and so yields an empty
    // text.
    return name.substr(std::min(name.rfind(u'.'), name.size()));
}

bool File::Exists() const {
    std::error_code ignored;
    return fs::exists(mPath, ignored);
}

std::uint64_t File::Size() const {
    std::error_code error;
    const std::uint64_t size = fs::file_size(mPath, error);
    if (error) {
        throw file_exception(*this, "measure", error);
    }
    return size;
}

bool File::Create() const {
    try {
        // kCreateNew fails on an existing file instead of emptying it, so its content survives and
        // Exists then gives the answer.
        OPlatformByteStream(*this, OPlatformByteStream::Mode::kCreateNew).Close();
        return true;
    } catch (const file_exception&) {
        return Exists();
    }
}

void File::Delete() const {
    std::error_code error;
    // A missing file is not an error to this call.
    fs::remove(mPath, error);
    if (error) {
        throw file_exception(*this, "delete", error);
    }
}

void File::Rename(const AnyPath& inNewName) {
    const Dir folder = Parent();
    File renamed(folder, inNewName);
    std::error_code error;
    fs::rename(mPath, renamed.mPath, error);
    if (error) {
        throw file_exception(renamed, "replace", error);
    }
    // This cannot throw, so once the rename has succeeded the object is sure to take the new name.
    SyncDir(folder);
    *this = std::move(renamed);
}

file_exception::file_exception(const File& inFile, std::string_view inAction, std::error_code inError)
    : qel_exception(Describe(inAction, "file", inFile.Path(), inError)), mError(inError) {}

dir_exception::dir_exception(const Dir& inDir, std::string_view inAction, std::error_code inError)
    : qel_exception(Describe(inAction, "folder", inDir.Path(), inError)) {}

} // namespace qelcore::filesupport
