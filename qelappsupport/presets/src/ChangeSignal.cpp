/*
 * Runs callbacks through a Boost signal held behind mSlots; Fire calls them in its own thread.
 */
#include <qelappsupport/presets/ChangeSignal.h>

#include <boost/signals2/signal.hpp>

namespace qelappsupport::presets {

struct ChangeSignal::Slots {
    boost::signals2::signal<void()> mSignal;
};

ChangeSignal::ChangeSignal() : mSlots(std::make_unique<Slots>()) {}

// Defined here because deleting Slots needs its complete type.
ChangeSignal::~ChangeSignal() = default;

boost::signals2::connection ChangeSignal::Connect(const std::function<void()>& inSlot) {
    return mSlots->mSignal.connect(inSlot);
}

void ChangeSignal::Fire() const {
    mSlots->mSignal();
}

} // namespace qelappsupport::presets
