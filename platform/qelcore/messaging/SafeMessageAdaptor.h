// Listens with a function to one type of message on one station, for as long as the adaptor lives.
//
// The destructor waits for a call that is running on another thread, so the function may refer to the adaptor's owner.
// The function itself may destroy the adaptor.

#pragma once

#include <qelcore/Export.h>
#include <qelcore/messaging/Station.h>

#include <functional>
#include <memory>
#include <utility>

namespace qelcore::messaging {

// For code that knows the message's type only by its ID.
class QEL_EXPORT MessageSubscription {
public:
    MessageSubscription(StationID inStation, MessageID inMessageID, std::function<void(const Message&)> inFunction);
    MessageSubscription(const MessageSubscription&) = delete;
    MessageSubscription& operator=(const MessageSubscription&) = delete;
    ~MessageSubscription();

private:
    struct Listener;

    const StationID mStation;
    const std::shared_ptr<Listener> mListener;
};

template <typename MessageType>
class SafeMessageAdaptor {
public:
    SafeMessageAdaptor(StationID inStation, std::function<void(const MessageType&)> inFunction)
        : mSubscription(std::move(inStation), MessageType::GetTypeID(),
                        [function = std::move(inFunction)](const Message& inMessage) {
                            function(static_cast<const MessageType&>(inMessage));
                        }) {}

private:
    MessageSubscription mSubscription;
};

} // namespace qelcore::messaging
