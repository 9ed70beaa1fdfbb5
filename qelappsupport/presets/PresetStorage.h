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

// Whether both names lead, through symbolic links, to one entry of one folder.
QEL_EXPORT bool IsSameFile(const qelcore::filesupport::File& inFirst, const qelcore::filesupport::File& inSecond);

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
//
// A value that cannot be read back is a failure: one infinite number, which JSON writes as null, would otherwise make a
// whole list unreadable.
template <typename T>
bool SerializeToFileJSON(const T& inValue, const qelcore::filesupport::File& inFile) {
    return detail::WriteFile(inFile, [&] {
        qelcore::UTF8String text = qelcore::serialization::GetJSONUTF8String(inValue);
        qelcore::serialization::Serializer<T>::FromUTF8String(text);
        return text;
    });
}

// On false the value is as it was. A missing file gives false without a report.
template <typename T>
bool DeserializeFromFileJSON(T& outValue, const qelcore::filesupport::File& inFile) {
    return detail::ReadFile(inFile, [&](std::string_view inText) {
        outValue = qelcore::serialization::Serializer<T>::FromUTF8String(inText);
    });
}

} // namespace qelappsupport::presets
