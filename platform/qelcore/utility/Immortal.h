// Holds process-wide state that is never destroyed, so that it can be used before `main`, during static destruction
// and from threads that are still running at exit:
//
//     Registry& GetRegistry() {
//         static Immortal<Registry> sRegistry;
//         return *sRegistry;
//     }
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace qelcore::utility {

template <typename T>
class Immortal {
public:
    template <typename... Args>
    explicit Immortal(Args&&... inArgs) {
        ::new (static_cast<void*>(mStorage)) T(std::forward<Args>(inArgs)...);
    }

    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;

    T& operator*() { return *std::launder(reinterpret_cast<T*>(mStorage)); }
    const T& operator*() const { return *std::launder(reinterpret_cast<const T*>(mStorage)); }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }

private:
    alignas(T) std::byte mStorage[sizeof(T)];
};

} // namespace qelcore::utility
