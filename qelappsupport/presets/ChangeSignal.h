// A signal without arguments that spares its users the weight of the signals library's headers. Thread-safe.
#pragma once

#include <qelcore/Export.h>

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>

namespace qelappsupport::presets {

class QEL_EXPORT ChangeSignal {
public:
    ChangeSignal();

    // Ends every connection.
    ~ChangeSignal();

    boost::signals2::connection Connect(const std::function<void()>& inSlot);

    // Calls the slots on this thread, in the order of their connection.
    void Fire() const;

private:
    struct Slots;
    const std::unique_ptr<Slots> mSlots;
};

} // namespace qelappsupport::presets
