// Whatever a preset is called, its file can be created, lies directly in the folder and is listed again.

#include <qelappsupport/presets/PresetFolders.h>
#include <qelcore/config/Localizer.h>
#include <tests/support/Files.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    using namespace qelappsupport::presets;
    using namespace qelcore::filesupport;
    static const qeltest::TempDir sFolder;
    const Dir folder(sFolder.Path());
    const qelcore::UTF16String name = qelcore::config::Localize({reinterpret_cast<const char*>(inData), inSize});

    // The second file needs a number.
    std::vector<File> listed;
    for (std::size_t count = 1; count <= 2; ++count) {
        const File file = GetFileWithUniqueName(folder, name, u".json");
        const bool isWellFormed = File(folder, file.GetName()) == file;
        if (!isWellFormed || !file.Create() || !CollectFiles(folder, u".json", listed) || listed.size() != count) {
            std::abort();
        }
    }
    for (const File& file : listed) {
        file.Delete();
    }
    return 0;
}
