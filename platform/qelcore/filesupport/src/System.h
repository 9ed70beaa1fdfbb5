// What the portable sources of this folder need from the operating system.
#pragma once

#include <qelcore/filesupport/File.h>

#include <system_error>

namespace qelcore::filesupport {

// Makes a change to the folder's entries durable, where the file system can. The change has happened either way.
void SyncDir(const Dir& inDir) noexcept;

// An atomic rename that fails with std::errc::file_exists rather than replace anything.
std::error_code RenameWithoutReplacing(const File& inFrom, const File& inTo) noexcept;

Dir SystemPreferencesDir();
Dir SystemDocumentsDir();
Dir SystemProgramDir();

} // namespace qelcore::filesupport
