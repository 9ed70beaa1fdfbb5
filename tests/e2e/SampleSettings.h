// A copy of one of qelhost's sample settings files, for a test to adjust and hand to a host.
#pragma once

#include <qelappsupport/analytics/ZRMSendToIngest.h>
#include <qelcore/serialization/JSON.h>
#include <tests/support/CertificateAuthority.h>
#include <tests/support/Files.h>
#include <tests/support/analytics/IngestionService.h>

#include <string>

namespace qeltest {

// Keeps one parsed sample in memory and a folder of its own with a copy of the dictionaries.
// Changes go only to the parsed document, so the sample itself stays as it is, and a host sees
// them only after Write has put settings.json next to the dictionaries.
class SampleSettings {
public:
    explicit SampleSettings(const std::string& inName)
        : mSections(qelcore::serialization::JSONParseOrThrow(ReadFile(SourcePath("examples/qelhost/" + inName)))) {
        // Runs after the parse, so a sample that is not valid JSON throws before anything is
        // copied.
        std::filesystem::copy(SourcePath("examples/qelhost/zrm_dictionaries"), mFolder / "zrm_dictionaries");
    }

    void Set(const char* inSection, std::string_view inName, const auto& inValue) {
        using namespace qelcore::serialization;
        // Takes the whole section out, adds the one value and puts it back, so that the section's
        // other settings are kept.
        auto section = ExtractOptionalProperty<grammar::object>(mSections, inSection);
        AddToObject(section, inName, inValue);
        AddToObject(mSections, inSection, std::move(section));
    }

    void UploadTo(IngestionService& ioService) {
        Set("settings", qelappsupport::analytics::kIngestionHost.Key(), ioService.Server().Host());
        Set("settings", "net.ca_file", std::string(CertificateAuthority::Get().File()));
    }

    // Returns the file's path.
    std::string Write() const {
        WriteFile(mFolder / "settings.json", qelcore::serialization::GetJSONUTF8String(mSections));
        return mFolder / "settings.json";
    }

private:
    const TempDir mFolder;
    qelcore::serialization::JSONValue mSections;
};

} // namespace qeltest
