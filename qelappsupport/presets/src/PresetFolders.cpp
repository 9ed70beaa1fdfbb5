/*
 * Turns preset names into file names that a folder accepts, and finds the files of an extension
 * again. A name is cleaned, cut together with its suffix to the folder's limit in bytes, and
 * numbered until it is free. Nothing is created here, so a caller must create or reserve a file
 * before it asks for the next.
 */
#include <qelappsupport/presets/PresetFolders.h>

#include <qelappsupport/presets/src/NameLimit.h>
#include <qelcore/utility/FileUtils.h>

#include <fmt/core.h>

#include <algorithm>

namespace qelappsupport::presets {
namespace {

using namespace qelcore;
using filesupport::Dir;
using filesupport::File;

UTF8String CleanName(const UTF16String& inName) {
    UTF16String name = utility::FileUtils::NormalizePathForSaving(inName);
    utility::FileUtils::ReplaceIllegalFileNameCharacters(name, u'-');
    return string::UTF16to8(name);
}

// The suffix, after as many whole characters of the stem as the limit leaves room for.
UTF8String JoinWithin(std::size_t inLimit, const UTF8String& inStem, const UTF8String& inSuffix) {
    const auto isContinuationByte = [](char inByte) { return (inByte & 0xC0) == 0x80; };
    // The inner min gives an empty stem, not a wrapped-around size, if the suffix alone exceeds
    // the limit. With a limit of 255 and ".json", 250 bytes remain; a stem of 100 three-byte
    // characters then steps back to 249, which is 83 whole ones.
    std::size_t length = std::min(inStem.size(), inLimit - std::min(inLimit, inSuffix.size()));
    while (isContinuationByte(inStem[length])) {
        --length;
    }
    return inStem.substr(0, length) + inSuffix;
}

} // namespace

UTF16String GetPresetsBaseDirName() {
    return u"Presets";
}

Dir GetLocalPresetsBaseDir() {
    return {Dir::PrefDir(), GetPresetsBaseDirName()};
}

File GetFileWithUniqueName(const Dir& inDir, const UTF16String& inName, const UTF16String& inExtension,
                           const std::function<bool(const File&)>& inIsReserved) {
    const UTF8String stem = CleanName(inName);
    const UTF8String extension = string::UTF16to8(inExtension);
    const std::size_t limit = GetNameLimit(inDir);

    File file(inDir, JoinWithin(limit, stem, extension));
    // The stem is cut anew for each number, since " 10" takes more room than " 9".
    for (int number = 2; file.Exists() || (inIsReserved && inIsReserved(file)); ++number) {
        file = File(inDir, JoinWithin(limit, stem, fmt::format(" {}{}", number, extension)));
    }
    return file;
}

bool CollectFiles(const Dir& inDir, const UTF16String& inExtension, std::vector<File>& ioFiles) {
    const UTF8String extension = string::UTF16to8(inExtension);
    std::vector<File> files = inDir.Files();
    std::erase_if(files, [&](const File& inFile) {
        // By the end of the name, so that an extension with two dots is found again too.
        return extension.empty() ? !inFile.GetExtension().empty() : !inFile.Path().native().ends_with(extension);
    });
    if (files.empty()) {
        return false;
    }
    // Not reached without a match, so the caller's earlier list survives a false.
    ioFiles.swap(files);
    return true;
}

} // namespace qelappsupport::presets
