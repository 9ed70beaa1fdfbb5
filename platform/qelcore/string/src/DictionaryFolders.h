// Where this operating system keeps spelling dictionaries.
#pragma once

#include <filesystem>
#include <vector>

namespace qelcore::string::spellcheck {

// The user's own come first. They need not exist.
std::vector<std::filesystem::path> GetSystemDictionaryFolders();

} // namespace qelcore::string::spellcheck
