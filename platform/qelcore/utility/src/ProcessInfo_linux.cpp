/*
 * Gets its figures from /proc, the boot clock and the dynamic linker. The /proc files hold fields
 * separated by blanks, which ReadStat and the memory query pick out with NumberAfterBlanks; it
 * gives nothing for a field that is missing or no number, and the callers turn that into 0.
 */
#include <qelcore/utility/ProcessInfo.h>

#include <qelcore/filesupport/src/SystemFile.h>

#include <link.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

namespace qelcore::utility {
namespace {

// Positions in /proc/self/stat, counted from 1 as proc(5) does.
enum StatField { kNameField = 2, kThreadsField = 20, kStartTicksField = 22 };

constexpr int kResidentPagesField = 2; // of /proc/self/statm

// Skips that many blanks and parses the digits that follow: "10 20 30" with 2 gives 30.
std::optional<std::uint64_t> NumberAfterBlanks(std::string_view inText, int inBlanks) {
    for (; inBlanks > 0; --inBlanks) {
        const std::size_t blank = inText.find(' ');
        if (blank == inText.npos) {
            return std::nullopt;
        }
        inText.remove_prefix(blank + 1);
    }
    std::uint64_t number = 0;
    const bool isNumber = std::from_chars(inText.data(), inText.data() + inText.size(), number).ec == std::errc();
    return isNumber ? std::optional(number) : std::nullopt;
}

// The program's name is in parentheses and may itself hold blanks and parentheses, so counting starts at its end.
std::optional<std::uint64_t> ReadStat(StatField inField) {
    const std::string stat = filesupport::ReadSystemFile("/proc/self/stat");
    // Without a parenthesis rfind gives npos, and substr would throw for a start beyond the end.
    const std::size_t nameEnd = std::min(stat.rfind(')'), stat.size());
    // Counting starts at the end of field 2, so the thread count is 18 blanks on and the start
    // time 20.
    return NumberAfterBlanks(std::string_view(stat).substr(nameEnd), inField - kNameField);
}

} // namespace

std::chrono::milliseconds GetCurrentProcessUpTime() {
    using namespace std::chrono;

    // The start time is in ticks of the boot clock.
    const auto startTicks = ReadStat(kStartTicksField);
    timespec now{};
    if (!startTicks || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return {};
    }
    // At 100 ticks a second, 12345 ticks are 123450 ms. Multiplying first keeps the fraction of a
    // second.
    const milliseconds start(*startTicks * 1000 / ::sysconf(_SC_CLK_TCK));
    return std::max(floor<milliseconds>(seconds(now.tv_sec) + nanoseconds(now.tv_nsec)) - start, 0ms);
}

std::uint64_t GetCurrentProcessMemoryUsage() {
    const auto pages = NumberAfterBlanks(filesupport::ReadSystemFile("/proc/self/statm"), kResidentPagesField - 1);
    return pages.value_or(0) * ::sysconf(_SC_PAGESIZE);
}

std::size_t GetCurrentProcessThreadCount() {
    return ReadStat(kThreadsField).value_or(0);
}

std::size_t GetCurrentProcessImageCount() {
    const auto countOne = [](dl_phdr_info*, std::size_t, void* ioCount) {
        ++*static_cast<std::size_t*>(ioCount);
        // Zero tells dl_iterate_phdr to go on to the next image.
        return 0;
    };
    std::size_t count = 0;
    ::dl_iterate_phdr(countOne, &count);
    return count;
}

} // namespace qelcore::utility
