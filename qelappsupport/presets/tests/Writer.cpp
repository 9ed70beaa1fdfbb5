// presets_writer dir|file FIRST_STEP: changes the cache "Cache" until it is killed, and prints a dot after each change.

#include <qelappsupport/presets/tests/Samples.h>

#include <iostream>

namespace {

using namespace qelappsupport::presets;

template <template <typename> class Storage>
void Write(std::uint32_t inStep) {
    PresetCache<MyPresetData, Storage> cache(u"Cache", u".json");
    while (MakeChange(cache, inStep++)) {
        std::cout << '.' << std::flush;
    }
}

} // namespace

int main(int, char** argv) {
    const auto write = std::string_view(argv[1]) == "dir" ? Write<DirBasedStorage> : Write<FileBasedStorage>;
    write(static_cast<std::uint32_t>(std::stoul(argv[2])));
    return 1;
}
