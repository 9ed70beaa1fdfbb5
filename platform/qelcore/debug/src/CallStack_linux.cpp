/*
 * Captures the stack with backtrace, trims it to begin in the caller, and looks up names for
 * single addresses through dladdr.
 */
#include <qelcore/debug/CallStack.h>

#include <boost/core/demangle.hpp>

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>

namespace qelcore::debug {

[[gnu::noinline]] CallStack CaptureCallStack(std::size_t inDepth) {
    // Room for the frames above the caller's: this function's, and a sanitizer's wrapper of backtrace.
    constexpr std::size_t kOwnFrames = 2;
    CallStack stack(inDepth + kOwnFrames);
    stack.resize(static_cast<std::size_t>(::backtrace(stack.data(), static_cast<int>(stack.size()))));

    // Our return address lies in the caller, so whatever precedes it is dropped. If it is not
    // found, the stack stays untrimmed.
    if (const auto caller = std::ranges::find(stack, __builtin_return_address(0)); caller != stack.end()) {
        stack.erase(stack.begin(), caller);
    }
    // For a depth of 64, up to 66 frames are captured; dropping one leaves 65, cut here to 64.
    stack.resize(std::min(stack.size(), inDepth));
    return stack;
}

std::optional<std::string> StackFrameFunctionName(const void* inAddress) {
    Dl_info info{};
    if (::dladdr(inAddress, &info) == 0 || info.dli_sname == nullptr) {
        return std::nullopt;
    }
    return boost::core::demangle(info.dli_sname);
}

} // namespace qelcore::debug
