// Users copy preset files about: reading one fails in no unforeseen way, and what was read survives being saved.

#include <qelappsupport/presets/PresetSerialization.h>
#include <qelappsupport/unittests/src/MyPresetData.h>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace qelcore::serialization;

template <typename T>
void Read(std::string_view inText) {
    T value;
    try {
        value = Serializer<T>::FromUTF8String(inText);
    } catch (const parse_exception&) {
        return;
    } catch (const boost::bad_any_cast&) {
        return;
    }
    if (Serializer<T>::FromUTF8String(GetJSONUTF8String(value)) != value) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    using namespace qelappsupport::presets;
    const qelcore::debug::ScDisableAsserts quiet;
    const std::string_view text(reinterpret_cast<const char*>(inData), inSize);
    Read<MyPreset>(text);
    Read<PresetVector<MyPresetData>>(text);
    return 0;
}
