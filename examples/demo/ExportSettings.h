// The editor's own data, with what the library needs to keep it in presets.
#pragma once

#include <qelappsupport/presets/Preset.h>
#include <qelcore/serialization/JSON.h>

#include <string>

namespace demo {

struct ExportSettings {
    // The editor comes with none.
    static void GetDefaultPresets(qelappsupport::presets::PresetVector<ExportSettings>&) {}

    bool operator==(const ExportSettings&) const = default;

    std::string mFormat;
    int mHeight = 0;
};

} // namespace demo

template <>
struct qelcore::serialization::JSONConvert<demo::ExportSettings> {
    static JSONValue ToJSON(const demo::ExportSettings& inSettings) {
        JSONValue object;
        AddToObject(object, "Format", inSettings.mFormat);
        AddToObject(object, "Height", inSettings.mHeight);
        return object;
    }

    static demo::ExportSettings FromJSON(const JSONValue& inValue) {
        return {ExtractPropertyFromObject<std::string>(inValue, "Format"),
                ExtractPropertyFromObject<int>(inValue, "Height")};
    }
};
