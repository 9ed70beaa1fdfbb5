// A counted reference to an interface of an object: a std::shared_ptr that reports and throws, rather than crash, when
// it is used empty. It has the thread safety of a std::shared_ptr.
#pragma once

#include <qelcore/config/Exception.h>
#include <qelcore/debug/Assert.h>

#include <concepts>
#include <cstddef>
#include <memory>
#include <utility>

namespace qelcore::classref {

template <typename Interface>
class InterfaceRef {
public:
    InterfaceRef() noexcept = default;
    InterfaceRef(std::nullptr_t) noexcept {}

    template <typename Other>
        requires std::convertible_to<Other*, Interface*>
    InterfaceRef(std::shared_ptr<Other> inObject) noexcept : mObject(std::move(inObject)) {}

    template <typename Other>
        requires std::convertible_to<Other*, Interface*>
    InterfaceRef(const InterfaceRef<Other>& inOther) noexcept : mObject(inOther.Shared()) {}

    // On an empty reference, both assert and then throw config::NullPtrException.
    Interface& operator*() const { return *operator->(); }
    Interface* operator->() const {
        if (!mObject) {
            QEL_ASSERT_AS(false, "mIPtr && mUnknown");
            throw config::NullPtrException();
        }
        return mObject.get();
    }

    explicit operator bool() const noexcept { return mObject != nullptr; }
    Interface* get() const noexcept { return mObject.get(); }
    const std::shared_ptr<Interface>& Shared() const noexcept { return mObject; }

    // Another interface of the same object; empty if it has none such.
    template <typename Other>
    InterfaceRef<Other> Query() const noexcept {
        return std::dynamic_pointer_cast<Other>(mObject);
    }

    bool operator==(const InterfaceRef&) const = default;

private:
    std::shared_ptr<Interface> mObject;
};

// Makes a counted object. One made with std::make_shared is just as good.
template <typename Class, typename... Args>
InterfaceRef<Class> CreateClassRef(Args&&... inArgs) {
    return std::make_shared<Class>(std::forward<Args>(inArgs)...);
}

} // namespace qelcore::classref
