/*
 * Carries out the file access for the JSON templates and turns exceptions into an assertion and
 * false. The callers' print and parse steps run inside the try blocks, so that a failed conversion
 * is reported like a failed disk operation.
 */
#include <qelappsupport/presets/PresetStorage.h>

#include <qelcore/filesupport/ByteStream.h>
#include <qelcore/filesupport/SafeSave.h>

#include <fmt/core.h>

namespace qelappsupport::presets::detail {

using namespace qelcore::filesupport;

bool WriteFile(const File& inFile, const std::function<qelcore::UTF8String()>& inPrint) {
    try {
        // Printed first, so that a value that fails to convert touches neither folder nor file.
        const qelcore::UTF8String text = inPrint();
        inFile.Parent().Create(); // if this fails, the save says why
        SafeSave save(inFile);
        save.Write(text);
        save.Commit();
        return true;
    } catch (const std::exception& error) {
        QEL_ASSERT(false, fmt::format("SerializeToFileJSON failed: {}", error.what()));
        return false;
    }
}

bool ReadFile(const File& inFile, const std::function<void(std::string_view)>& inParse) {
    try {
        const auto text = ReadFileIfPresent(inFile);
        if (text) {
            inParse(*text);
        }
        return text.has_value();
    } catch (const std::exception& error) {
        QEL_ASSERT(false, fmt::format("DeserializeFromFileJSON failed: {}", error.what()));
        return false;
    }
}

bool IsMissingOrEmpty(const File& inFile) {
    try {
        return inFile.Size() == 0;
    } catch (const file_exception& error) {
        // Another error does not prove that there is nothing in the file to lose.
        return error.GetError() == std::errc::no_such_file_or_directory;
    }
}

bool IsSameFile(const File& inFirst, const File& inSecond) {
    std::error_code ignored;
    const std::filesystem::path first = std::filesystem::canonical(inFirst.Path(), ignored);
    // canonical gives an empty path on an error; without the first test, two missing files would
    // count as one.
    return !first.empty() && first == std::filesystem::canonical(inSecond.Path(), ignored);
}

} // namespace qelappsupport::presets::detail
