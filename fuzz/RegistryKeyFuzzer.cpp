// Puts any bytes in the file of a settings-store key. Reading never throws, and the key still takes a new value
// without changing a number that it had.

#include <qelcore/filesupport/CommonDirs.h>
#include <qelcore/utility/RegistryKey.h>
#include <tests/support/Files.h>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace qelcore;

struct Store {
    Store() {
        // Comes before the key is created, so that the store lies in the temporary folder and not
        // among the user's preferences.
        filesupport::commondirs::kGlobalPreferencesFolder.Set(mFolder.Path().string());
        mKey.Create(utility::RegistryRootKey::kCurrentUser, "fuzz");
        // Writing a value brings the file into being; the search below finds its path by the
        // extension.
        mKey.SetBooleanValue("makes the file", true);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mFolder.Path())) {
            if (entry.path().extension() == ".json") {
                mFile = entry.path();
            }
        }
    }

    // Gives 0 both for a stored zero and for a value that could not be read.
    std::uint32_t Number(std::string_view inName) const {
        std::uint32_t number = 0;
        mKey.GetUInt32Value(inName, number);
        return number;
    }

    // Declared before the key, so it is created first and removed last.
    const qeltest::TempDir mFolder;
    utility::RegistryKey mKey;
    std::filesystem::path mFile;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    // Built once and shared by all runs; each run overwrites the whole file.
    static const Store sStore;
    qeltest::WriteFile(sStore.mFile, {reinterpret_cast<const char*>(inData), inSize});

    bool flag = false;
    UTF8String text;
    sStore.mKey.GetBooleanValue("flag", flag);
    sStore.mKey.GetStringValue("text", text);
    const std::uint32_t number = sStore.Number("number");

    // A number read as 0 is left out of the comparison because it may not have been there. With
    // {"number": 5} in the file, 5 must still be read after "new" is written.
    if (sStore.mKey.SetUInt32Value("new", 7) != kSuccess || sStore.Number("new") != 7 ||
        (number != 0 && sStore.Number("number") != number)) {
        std::abort();
    }
    return 0;
}
