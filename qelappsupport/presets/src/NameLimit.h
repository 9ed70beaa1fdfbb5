// What the file system allows a preset file's name.
#pragma once

#include <qelcore/filesupport/File.h>

#include <cstddef>

namespace qelappsupport::presets {

// How many bytes the name of a file in the folder may have.
std::size_t GetNameLimit(const qelcore::filesupport::Dir& inDir);

} // namespace qelappsupport::presets
