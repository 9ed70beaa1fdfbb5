// A list of listeners that their registrants share with it. A registrant keeps its pointer and stops listening by
// emptying the function; the list drops such entries before it grows.
//
// The list is thread-safe, and calls its functions with no lock held. A function is not: empty it on the thread that
// calls the list, and not while another thread adds to or prunes that list.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

namespace qelcore::utility {

// SharedFunction is a std::shared_ptr to a std::function.
template <typename SharedFunction>
class SharedFunctions {
public:
    // A function that is added twice is called twice.
    void Add(const SharedFunction& inFunction) {
        const std::lock_guard lock(mMutex);
        std::erase_if(mFunctions, IsEmpty);
        mFunctions.push_back(inFunction);
    }

    // Removes the first entry that holds this very pointer, if there is one. A Call under way may still reach it.
    void Remove(const SharedFunction& inFunction) {
        const std::lock_guard lock(mMutex);
        if (const auto found = std::ranges::find(mFunctions, inFunction); found != mFunctions.end()) {
            mFunctions.erase(found);
        }
    }

    // Drops null pointers and empty functions.
    void Prune() {
        const std::lock_guard lock(mMutex);
        std::erase_if(mFunctions, IsEmpty);
    }

    // Calls the functions in the order of addition. One that is added meanwhile waits for the next call; one that is
    // emptied meanwhile is skipped. An exception ends the walk and reaches the caller.
    template <typename... Args>
    void Call(const Args&... inArgs) const {
        for (const SharedFunction& function : GetSnapshot()) {
            if (!IsEmpty(function)) {
                (*function)(inArgs...);
            }
        }
    }

private:
    static bool IsEmpty(const SharedFunction& inFunction) { return !inFunction || !*inFunction; }

    std::vector<SharedFunction> GetSnapshot() const {
        const std::lock_guard lock(mMutex);
        return mFunctions;
    }

    mutable std::mutex mMutex; // Guards mFunctions.
    std::vector<SharedFunction> mFunctions;
};

} // namespace qelcore::utility
