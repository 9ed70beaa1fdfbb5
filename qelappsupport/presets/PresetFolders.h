// Where presets are kept, and how their files are named and found. An extension is given with its leading dot. Nothing
// here changes the disk, and any thread may call it.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/filesupport/File.h>
#include <qelcore/string/String.h>

#include <functional>
#include <vector>

namespace qelappsupport::presets {

// "Presets".
QEL_EXPORT qelcore::UTF16String GetPresetsBaseDirName();

// The folder of that name in the application's preferences folder.
QEL_EXPORT qelcore::filesupport::Dir GetLocalPresetsBaseDir();

// A file directly in the folder that does not exist yet, and that `inIsReserved`, if given, does not claim. The name
// may be any text: it is normalised, has "-" for each character that is not allowed, and is cut to what the file system
// takes. If "name.ext" is taken, the result is the first free one of "name 2.ext", "name 3.ext" and so on.
QEL_EXPORT qelcore::filesupport::File
GetFileWithUniqueName(const qelcore::filesupport::Dir& inDir, const qelcore::UTF16String& inName,
                      const qelcore::UTF16String& inExtension,
                      const std::function<bool(const qelcore::filesupport::File&)>& inIsReserved = {});

// Replaces the list with the folder's files of exactly this extension, sorted by name. If there are none, returns false
// and leaves the list as it is. Throws dir_exception if the folder is there and cannot be read.
QEL_EXPORT bool CollectFiles(const qelcore::filesupport::Dir& inDir, const qelcore::UTF16String& inExtension,
                             std::vector<qelcore::filesupport::File>& ioFiles);

} // namespace qelappsupport::presets
