// The facts about the product from which ZRMEvent::AddCommonMetadata is made, as an interface that tests can replace.
#pragma once

#include <qelcore/string/String.h>
#include <qelcore/utility/SystemInfo.h>

#include <cstdint>

namespace qelappsupport::analytics::mock {

class IQELCoreGlobals {
public:
    enum class CPUArchitecture : std::int32_t {
        kArm = 0,   // 64-bit ARM
        kX86 = 1,   // 64-bit x86
        kOther = 2, // Not named in events.
    };

    virtual ~IQELCoreGlobals() = default;

    virtual qelcore::UTF16String GetQAVCodeMaybeBeta() const = 0;    // The product code.
    virtual qelcore::UTF16String GetClientVersion() const = 0;       // Such as "0.1.1".
    virtual qelcore::UTF16String GetClientBuildNumber() const = 0;   // Such as "243-increment".
    virtual qelcore::UTF16String GetClientPlatform() const = 0;      // Such as "Linux".
    virtual qelcore::UTF16String GetApplicationLanguage() const = 0; // Such as "en_US".
    virtual bool IsBetaPrime() const = 0;
    virtual qelcore::utility::EmulationStatus GetEmulationStatus() const = 0;
    virtual CPUArchitecture GetCPUArchitecture() const = 0;
};

} // namespace qelappsupport::analytics::mock
