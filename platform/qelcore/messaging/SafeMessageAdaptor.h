// Listens with a function to one type of message on one station, for as long as the adaptor lives.
//
// The destructor waits for a call that is running on another thread, so the function may refer to the adaptor's owner.
// The function itself may destroy the adaptor.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/messaging/Station.h>
#include <qelcore/threads/Subscription.h>

#include <functional>
#include <utility>

namespace qelcore::messaging {

// The same for code that knows the message's type only by its ID.
[[nodiscard]] QEL_EXPORT threads::Subscription SubscribeToMessage(StationID inStation, MessageID inMessageID,
                                                                  std::function<void(const Message&)> inFunction);

template <typename MessageType>
class SafeMessageAdaptor {
public:
    SafeMessageAdaptor(StationID inStation, std::function<void(const MessageType&)> inFunction)
        : mSubscription(SubscribeToMessage(std::move(inStation), MessageType::GetTypeID(),
                                           [function = std::move(inFunction)](const Message& inMessage) {
                                               function(static_cast<const MessageType&>(inMessage));
                                           })) {}
    SafeMessageAdaptor(const SafeMessageAdaptor&) = delete;
    SafeMessageAdaptor& operator=(const SafeMessageAdaptor&) = delete;

private:
    const threads::Subscription mSubscription;
};

} // namespace qelcore::messaging
