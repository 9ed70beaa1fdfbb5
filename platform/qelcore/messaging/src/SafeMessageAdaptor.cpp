/*
 * Connects a function to a station through a listener that passes on a single message ID.
 */
#include <qelcore/messaging/SafeMessageAdaptor.h>

#include <qelcore/threads/GuardedFunction.h>

namespace qelcore::messaging {
namespace {

struct Listener final : ISafeListener {
    Listener(MessageID inMessageID, std::function<void(const Message&)> inFunction)
        : mMessageID(inMessageID), mFunction(std::move(inFunction)) {}

    void OnMessage(const Message& inMessage) override {
        // SafeMessageAdaptor casts to its message type without checking, so it relies on this
        // comparison.
        if (inMessage.GetMessageID() == mMessageID) {
            mFunction.Call(inMessage);
        }
    }

    const MessageID mMessageID;
    threads::GuardedFunction<const Message&> mFunction;
};

} // namespace

threads::Subscription SubscribeToMessage(StationID inStation, MessageID inMessageID,
                                         std::function<void(const Message&)> inFunction) {
    const auto listener = std::make_shared<Listener>(inMessageID, std::move(inFunction));
    AddListener(inStation, listener);
    // The captured pointer keeps the listener alive, as the station holds it weakly. Removal comes
    // first, so that later broadcasts miss it; Revoke then covers those that already copied the
    // list.
    const auto end = [station = std::move(inStation), listener](const void*) {
        RemoveListener(station, listener);
        listener->mFunction.Revoke();
    };
    return {listener.get(), end};
}

} // namespace qelcore::messaging
