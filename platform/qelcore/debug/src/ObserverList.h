// The observers of one kind of diagnostic.
#pragma once

#include <qelcore/threads/src/SubscriberList.h>

namespace qelcore::debug {

template <typename... Args>
class ObserverList : public threads::SubscriberList<Args...> {
public:
    // Returns whether there was an observer. None is told of what an observer causes itself, which could never end.
    bool Notify(Args... inArgs) const {
        static thread_local bool sNotifying = false;
        if (sNotifying) {
            return false;
        }
        bool told = false;
        this->ForEach([&](auto& ioObserver) {
            told = true;
            sNotifying = true;
            try {
                ioObserver.Call(inArgs...);
            } catch (...) {
                // Reporting must not fail the code that reports, nor keep the news from the other observers.
            }
            sNotifying = false;
        });
        return told;
    }
};

} // namespace qelcore::debug
