/*
 * Prints the story's lines and turns a false claim into an exception. The waits build on one
 * another: AwaitWithBar wraps the caller's condition and hands it to Await, which pumps until it
 * holds and passes the result to Check, so a wait that fails ends the story like a false claim.
 */
#include <examples/demo/Narrator.h>

#include <qelappsupport/utility/progress/model/ProgressItem.h>
#include <tests/support/Wait.h>

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace demo {
namespace {

std::string DrawBar(float inDone) {
    constexpr int kWidth = 40;
    return fmt::format("   [{:<{}}] {:3.0f}%", std::string(static_cast<std::size_t>(inDone * kWidth), '#'), kWidth,
                       inDone * 100);
}

} // namespace

void Chapter(std::string_view inTitle) {
    fmt::print("\n{}\n", inTitle);
    std::fflush(stdout);
}

void Check(bool inIsTrue, std::string_view inClaim) {
    if (!inIsTrue) {
        throw std::runtime_error(fmt::format("it is not true that {}", inClaim));
    }
}

void Await(std::string_view inClaim, const std::function<bool()>& inCondition) {
    Check(qeltest::PumpUntil(inCondition), inClaim);
}

void AwaitWithBar(std::string_view inClaim, const qelappsupport::utility::ProgressItem& inItem,
                  const std::function<bool()>& inCondition) {
    const bool onTerminal = ::isatty(STDOUT_FILENO) != 0;
    std::string shown;
    Await(inClaim, [&] {
        // Asked before the bar is drawn, so the last pass still shows the item's final value.
        const bool isOver = inCondition();
        // std::exchange stores the new bar and yields the old one, so an unchanged bar is not
        // printed again.
        if (const std::string bar = DrawBar(inItem.GetNormalizedValue()); bar != std::exchange(shown, bar)) {
            fmt::print("{}{}", bar, onTerminal ? '\r' : '\n');
            std::fflush(stdout);
        }
        return isOver;
    });
    if (onTerminal) {
        fmt::print("\n");
    }
}

} // namespace demo
