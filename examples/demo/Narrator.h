// Tells the story on standard output, and ends it when a step did not really happen. Main thread only.
#pragma once

#include <qelappsupport/utility/progress/model/ProgressTypes.h>

#include <fmt/core.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <utility>

namespace demo {

void Chapter(std::string_view inTitle);

template <typename... Args>
void Say(fmt::format_string<Args...> inFormat, Args&&... inArgs) {
    fmt::print("   {}\n", fmt::format(inFormat, std::forward<Args>(inArgs)...));
}

// Throws std::runtime_error, which names the claim, unless it is true.
void Check(bool inIsTrue, std::string_view inClaim);

// Runs the main thread's queue, as an event loop would, until the condition holds. Throws if it never does.
void Await(std::string_view inClaim, const std::function<bool()>& inCondition);

// The same, with a progress bar for the item meanwhile.
void AwaitWithBar(std::string_view inClaim, const qelappsupport::utility::ProgressItem& inItem,
                  const std::function<bool()>& inCondition);

// Carries what a completion is told, on any thread, to the story. Copies share the one value.
template <typename T>
class Answer {
public:
    void Give(T inValue) const { mPromise->set_value(std::move(inValue)); }
    bool HasCome() const { return mValue.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    T Await() const {
        demo::Await("an answer comes", [this] { return HasCome(); });
        return mValue.get();
    }

private:
    std::shared_ptr<std::promise<T>> mPromise = std::make_shared<std::promise<T>>();
    std::shared_future<T> mValue = mPromise->get_future();
};

} // namespace demo
