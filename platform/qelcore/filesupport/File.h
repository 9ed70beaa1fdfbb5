// Names of files and folders, and what can be done to them without opening them.
//
// A File or a Dir is only a path: the thing need not exist, and a default-constructed one names nothing. They are
// plain values; any thread may use its own.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Exception.h>
#include <qelcore/string/String.h>

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace qelcore::filesupport {

// A parameter that takes a path or a name as UTF-8, as UTF-16 or as a standard path.
struct AnyPath {
    AnyPath(std::filesystem::path inPath) : mPath(std::move(inPath)) {}
    AnyPath(const std::convertible_to<std::string_view> auto& inText) : mPath(std::string_view(inText)) {}
    AnyPath(const std::convertible_to<std::u16string_view> auto& inText) : mPath(string::UTF16to8(inText)) {}

    std::filesystem::path mPath;
};

class File;

class QEL_EXPORT Dir {
public:
    Dir() = default;
    explicit Dir(AnyPath inPath);
    Dir(const Dir& inParent, const AnyPath& inName);

    // The application's own preferences folder, and the one that all the user's applications share. See CommonDirs.h.
    static Dir PrefDir();
    static Dir GlobalPrefDir();

    // Without a trailing separator.
    const std::filesystem::path& Path() const noexcept { return mPath; }
    UTF16String FullPath() const { return string::UTF8to16(mPath.native()); }
    Dir Parent() const;

    bool Exists() const;

    // Creates the folder and its missing parents. Returns whether it exists afterwards.
    bool Create() const;

    // Deletes the folder with all that is in it, if it exists. Throws dir_exception.
    void Delete() const;

    // The folder's own regular files, hidden ones too, in byte order of their names. A missing folder has none; one
    // that cannot be read throws dir_exception.
    std::vector<File> Files() const;

    bool operator==(const Dir&) const = default;

private:
    std::filesystem::path mPath;
};

class QEL_EXPORT File {
public:
    File() = default;
    explicit File(AnyPath inPath) : mPath(std::move(inPath.mPath)) {}

    // The name is taken as it is: clean one that comes from outside with FileUtils::ReplaceIllegalFileNameCharacters.
    File(const Dir& inDir, const AnyPath& inName);

    bool IsEmpty() const noexcept { return mPath.empty(); }
    const std::filesystem::path& Path() const noexcept { return mPath; }
    UTF16String FullPath() const { return string::UTF8to16(mPath.native()); }
    Dir Parent() const;

    // The last component of the path.
    UTF16String GetName() const;

    // The name from its last dot on (".json", also for a file named just that); empty if it has no dot.
    UTF16String GetExtension() const;

    // Whether anything is there. False also if that cannot be found out; ReadFileIfPresent tells the two apart.
    bool Exists() const;

    // In bytes. Throws file_exception.
    std::uint64_t Size() const;

    // Creates an empty file unless there is one. Returns whether it exists afterwards.
    bool Create() const;

    // Deletes the file, if it exists. Throws file_exception.
    void Delete() const;

    // Gives the file a new name in its folder, atomically and durably replacing a file of that name. This object then
    // has the new name. Throws file_exception, having changed nothing.
    void Rename(const AnyPath& inNewName);

    auto operator<=>(const File&) const = default;

private:
    std::filesystem::path mPath;
};

// The messages of both exceptions name the path, what could not be done to it, and the system's reason.
class QEL_EXPORT file_exception : public config::qel_exception {
public:
    explicit file_exception(const File& inFile, std::string_view inAction = "use", std::error_code inError = {});

    std::error_code GetError() const noexcept { return mError; }

private:
    std::error_code mError;
};

class QEL_EXPORT dir_exception : public config::qel_exception {
public:
    explicit dir_exception(const Dir& inDir, std::string_view inAction = "use", std::error_code inError = {});
};

} // namespace qelcore::filesupport
