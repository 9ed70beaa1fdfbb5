// The `main` of a fuzz target in builds without libFuzzer: it feeds the target every file of the given folders.

#include <tests/support/Files.h>

#include <fmt/core.h>

#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize);

int main(int argc, char** argv) {
    const qeltest::IsolatedHome home;
    int replayed = 0;
    for (const std::string_view argument : std::span(argv + 1, argv + argc)) {
        if (argument.starts_with('-')) {
            continue; // one of libFuzzer's options
        }
        for (const auto& entry : std::filesystem::directory_iterator(argument)) {
            // An exact allocation, so that a sanitizer sees a read past the end.
            const std::string text = qeltest::ReadFile(entry.path());
            const std::vector<std::uint8_t> input(text.begin(), text.end());
            LLVMFuzzerTestOneInput(input.data(), input.size());
            ++replayed;
        }
    }
    fmt::print("replayed {} inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
