/*
 * Fills an event's field map with the description of the application and the machine. The
 * description is built from an IQELCoreGlobals, either the caller's or one that forwards to
 * qelcore. The forwarded one is cached in OwnDescription until the settings' change count moves,
 * so logging threads normally just copy a finished map. The machine's identifier is looked up
 * separately on each call. Fields are added with try_emplace or insert, so a value already in the
 * map stays.
 */
#include <qelappsupport/analytics/ZRMEvent.h>

#include <qelappsupport/analytics/IQELCoreGlobals.h>
#include <qelappsupport/analytics/src/event/FormatCheck.h>
#include <qelappsupport/analytics/src/event/MachineID.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/config/Settings.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/utility/Immortal.h>
#include <qelcore/utility/SystemInfo.h>

#include <atomic>
#include <mutex>

namespace qelappsupport::analytics {
namespace {

using mock::IQELCoreGlobals;
using qelcore::UTF16String;
using qelcore::UTF8String;
using qelcore::string::UTF16to8;
using qelcore::utility::EmulationStatus;
using qelcore::utility::Immortal;
using DataMap = ZRMEvent::DataMap;

// Holds no state, so a temporary is enough for each rebuild of the description.
class QELCoreGlobals final : public IQELCoreGlobals {
public:
    UTF16String GetQAVCodeMaybeBeta() const override { return qelcore::config::GetQAVCodeMaybeBeta(); }
    UTF16String GetClientVersion() const override { return qelcore::config::GetClientVersion(); }
    UTF16String GetClientBuildNumber() const override { return qelcore::config::GetClientBuildNumber(); }
    UTF16String GetClientPlatform() const override { return qelcore::config::GetClientPlatform(); }
    UTF16String GetApplicationLanguage() const override { return qelcore::Locale::ApplicationLanguage(); }
    bool IsBetaPrime() const override { return qelcore::config::IsBetaPrime(); }
    EmulationStatus GetEmulationStatus() const override { return qelcore::utility::GetEmulationStatus(); }

    // Decided when the binary is compiled, not by asking the machine: an x86-64 build that runs
    // translated still answers kX86. GetSourcePlatform therefore asks for the emulation status as
    // well.
    CPUArchitecture GetCPUArchitecture() const override {
#if defined(__aarch64__)
        return CPUArchitecture::kArm;
#elif defined(__x86_64__)
        return CPUArchitecture::kX86;
#else
        return CPUArchitecture::kOther;
#endif
    }
};

// Exactly three parts of the version, and then the build.
UTF8String GetVersionString(const IQELCoreGlobals& inGlobals) {
    UTF8String version = UTF16to8(inGlobals.GetClientVersion());
    const std::size_t firstDot = version.find('.');
    RequireFormat(firstDot != std::string::npos, "firstDot != std::string::npos");

    if (const std::size_t secondDot = version.find('.', firstDot + 1); secondDot == std::string::npos) {
        version += ".0";
    } else {
        const std::size_t thirdDot = version.find('.', secondDot + 1);
        QEL_ASSERT(thirdDot == qelcore::UTF8String::npos);
        version = version.substr(0, thirdDot);
    }
    return version + '.' + UTF16to8(inGlobals.GetClientBuildNumber());
}

UTF8String GetSourcePlatform(const IQELCoreGlobals& inGlobals) {
    UTF8String platform = UTF16to8(inGlobals.GetClientPlatform());
    switch (inGlobals.GetCPUArchitecture()) {
    case IQELCoreGlobals::CPUArchitecture::kArm:
        return platform + "-ARM:64";
    case IQELCoreGlobals::CPUArchitecture::kX86:
        // A translated x86 build names both architectures, so it can be told from one on a real
        // x86 machine.
        return platform + (inGlobals.GetEmulationStatus() == EmulationStatus::kTranslated ? "-ARM-x86:64" : "-x86:64");
    default:
        return platform;
    }
}

UTF8String GetLanguageTag(const IQELCoreGlobals& inGlobals) {
    UTF8String language = UTF16to8(inGlobals.GetApplicationLanguage());
    // "en_US" becomes "en-US"; a text without an underscore is returned as it is.
    if (const std::size_t separator = language.find('_'); separator != std::string::npos) {
        language[separator] = '-';
    }
    return language;
}

UTF8String GetBuildLabel(ZRMProverbialBit inBit, const IQELCoreGlobals& inGlobals) {
    const UTF8String stableLabel = inBit == ZRMProverbialBit::kIfStableRelease ? "release" : "prerelease";
    // Beta prime takes precedence over inBit. In an automation environment the result is, for
    // example, "betaprime+automation".
    const UTF8String label = inGlobals.IsBetaPrime() ? "betaprime" : stableLabel;
    return qelcore::config::IsRunningInAutomationEnvironment() ? label + "+automation" : label;
}

// All the common fields but the machine's identifier.
void AddDescription(DataMap& ioData, ZRMProverbialBit inBit, const IQELCoreGlobals& inGlobals) {
    ioData.try_emplace("event.category", "DESKTOP");

    const UTF16String productCode = inGlobals.GetQAVCodeMaybeBeta();
    RequireFormat(productCode.length() >= 3, "globalsP->GetQAVCodeMaybeBeta().length() >= 3");
    ioData.try_emplace("source.name", UTF16to8(productCode));
    ioData.try_emplace("source.version", GetVersionString(inGlobals));
    ioData.try_emplace("source.platform", GetSourcePlatform(inGlobals));
    ioData.try_emplace("event.language", GetLanguageTag(inGlobals));

    // Set by the first call that passes the format checks above, even one with a caller's own
    // IQELCoreGlobals. Later values of inBit change nothing here, which is why OwnDescription need
    // not compare them.
    static const Immortal<DataMap> sFixedByFirstCall(DataMap{
        {"event.build", GetBuildLabel(inBit, inGlobals)},
        {"source.os_version", qelcore::utility::GetOSVersionString()},
        {"source.device", qelcore::utility::GetDeviceDescription()},
    });
    ioData.insert(sFixedByFirstCall->begin(), sFixedByFirstCall->end());
}

// This application's own description, which every event needs and only a change of the settings can alter. Threads that
// log read it without writing to anything that they share.
class OwnDescription {
public:
    void AddTo(DataMap& ioData, ZRMProverbialBit inBit) {
        // Read before the description is built. If a setting changes meanwhile, the edition
        // carries the older count, and the next call builds again.
        const std::uint64_t changeCount = qelcore::config::Settings::ChangeCount();
        const Edition* edition = mLatest.load(std::memory_order_acquire);
        if (!edition || edition->second != changeCount) {
            // Built in a local map, so a failed format check leaves both ioData and the cached
            // editions untouched.
            DataMap fields;
            AddDescription(fields, inBit, QELCoreGlobals());
            edition = Publish(std::move(fields), changeCount);
        }
        ioData.insert(edition->first.begin(), edition->first.end());
    }

private:
    // Each distinct description, with the settings' change count at which it last held. A process has one or two. None
    // is ever dropped, because a thread may still be reading it.
    using Editions = std::map<DataMap, std::atomic<std::uint64_t>>;
    using Edition = Editions::value_type;

    const Edition* Publish(DataMap inFields, std::uint64_t inChangeCount) {
        const std::lock_guard lock(mMutex);
        // An equal description finds its existing entry and just gets the new count. Map nodes do
        // not move on insertion, so pointers held by readers stay valid.
        Edition& edition = *mEditions.try_emplace(std::move(inFields)).first;
        edition.second = inChangeCount;
        // Pairs with the acquire load in AddTo: a thread that sees the pointer also sees the
        // finished fields. If a slower thread publishes count 5 after another published 6, the
        // next caller finds the mismatch and rebuilds.
        mLatest.store(&edition, std::memory_order_release);
        return &edition;
    }

    std::mutex mMutex; // Guards the structure of mEditions.
    Editions mEditions;
    std::atomic<const Edition*> mLatest = nullptr;
};

} // namespace

void ZRMEvent::AddCommonMetadata(DataMap& ioData, ZRMProverbialBit inBit, const IQELCoreGlobals* inGlobals) {
    if (inGlobals) {
        AddDescription(ioData, inBit, *inGlobals);
    } else {
        static Immortal<OwnDescription> sOwnDescription;
        sOwnDescription->AddTo(ioData, inBit);
    }

    const std::string_view machineID = GetCachedMachineID();
    QEL_ASSERT(!machineID.empty());
    // Without an identifier the field is left out rather than added empty.
    if (!machineID.empty()) {
        ioData.try_emplace("event.device_guid", machineID);
    }
}

void ZRMEvent::AddCommonMetadata(ZRMProverbialBit inBit) {
    AddCommonMetadata(mData, inBit, nullptr);
}

} // namespace qelappsupport::analytics
