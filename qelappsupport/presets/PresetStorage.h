// Writes a preset, or a PresetVector, as the whole content of a JSON file, and reads it back.
//
// A failure, which includes any std::exception from the host's conversion, is reported with an assertion and gives
// false. Any thread may call these; neither the value nor the file may be changed meanwhile.
#pragma once

#include <qelappsupport/presets/PresetSerialization.h>
#include <qelcore/Export.h>
#include <qelcore/filesupport/File.h>

#include <functional>
#include <string_view>

namespace qelappsupport::presets {

namespace detail {

QEL_EXPORT bool WriteFile(const qelcore::filesupport::File& inFile,
                          const std::function<qelcore::UTF8String()>& inPrint);
QEL_EXPORT bool ReadFile(const qelcore::filesupport::File& inFile,
                         const std::function<void(std::string_view)>& inParse);

// False also if that cannot be found out.
QEL_EXPORT bool IsMissingOrEmpty(const qelcore::filesupport::File& inFile);

// What a storage's Reset does with its file or folder.
template <typename FileOrDir>
bool DeleteStorage(const FileOrDir& inStorage) {
    try {
        inStorage.Delete();
        return true;
    } catch (const qelcore::config::qel_exception&) {
        QEL_ASSERT(false, "Reset failed to delete preset directory");
        return false;
    }
}

} // namespace detail

// Replaces the file atomically, creating its folder if need be. A failure changes no file and leaves none.
template <typename T>
bool SerializeToFileJSON(const T& inValue, const qelcore::filesupport::File& inFile) {
    return detail::WriteFile(inFile, [&] { return qelcore::serialization::GetJSONUTF8String(inValue); });
}

// On false the value is as it was. A missing file gives false without a report.
template <typename T>
bool DeserializeFromFileJSON(T& outValue, const qelcore::filesupport::File& inFile) {
    return detail::ReadFile(inFile, [&](std::string_view inText) {
        outValue = qelcore::serialization::Serializer<T>::FromUTF8String(inText);
    });
}

} // namespace qelappsupport::presets
