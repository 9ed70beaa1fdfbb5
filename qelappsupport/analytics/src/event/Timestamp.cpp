#include <qelappsupport/analytics/ZRMEvent.h>

#include <fmt/chrono.h>

#include <array>
#include <chrono>
#include <ctime>

namespace qelappsupport::analytics {
namespace {

// The timestamp of a whole second.
struct Second {
    std::time_t mTime = -1;
    std::array<char, 48> mText{};
    std::size_t mLength = 0;
};

// The C library converts to local time under a process-wide lock, so each thread converts a second only once.
const Second& FormatSecond(std::time_t inTime) {
    constinit thread_local Second sLast;
    if (sLast.mTime != inTime) {
        const std::tm local = fmt::localtime(inTime);
        sLast.mLength = std::strftime(sLast.mText.data(), sLast.mText.size(), "%FT%T.000%z", &local);
        sLast.mTime = inTime;
    }
    return sLast;
}

} // namespace

qelcore::UTF8String GetCurrentLocalTimestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto wholeSeconds = floor<seconds>(now);
    const Second& second = FormatSecond(system_clock::to_time_t(wholeSeconds));

    qelcore::UTF8String text(second.mText.data(), second.mLength);
    auto count = duration_cast<milliseconds>(now - wholeSeconds).count();
    for (std::size_t digit = text.find('.') + 3; count > 0; count /= 10) {
        text[digit--] = static_cast<char>('0' + count % 10);
    }
    return text;
}

} // namespace qelappsupport::analytics
