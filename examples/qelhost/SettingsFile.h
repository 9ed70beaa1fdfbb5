// The file behind --settings: a JSON object of sections, all optional. settings.sample.json shows them.
#pragma once

#include <examples/qelhost/Sections.h>

#include <string>

namespace qelhost {

// Throws std::runtime_error with one line that names the file and says what is wrong.
void ApplySettingsFile(const std::string& inPath, Launch& ioLaunch);

} // namespace qelhost
