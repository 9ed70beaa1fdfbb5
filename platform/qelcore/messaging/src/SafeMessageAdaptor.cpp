#include <qelcore/messaging/SafeMessageAdaptor.h>

#include <qelcore/threads/CallbackGuard.h>

namespace qelcore::messaging {

struct MessageSubscription::Listener final : ISafeListener {
    Listener(MessageID inMessageID, std::function<void(const Message&)> inFunction)
        : mMessageID(inMessageID), mFunction(std::move(inFunction)) {}

    void OnMessage(const Message& inMessage) override {
        if (inMessage.GetMessageID() == mMessageID) {
            mGuard.Run([&] { mFunction(inMessage); });
        }
    }

    const MessageID mMessageID;
    const std::function<void(const Message&)> mFunction;
    threads::CallbackGuard mGuard;
};

MessageSubscription::MessageSubscription(StationID inStation, MessageID inMessageID,
                                         std::function<void(const Message&)> inFunction)
    : mStation(std::move(inStation)), mListener(std::make_shared<Listener>(inMessageID, std::move(inFunction))) {
    AddListener(mStation, mListener);
}

MessageSubscription::~MessageSubscription() {
    RemoveListener(mStation, mListener);
    mListener->mGuard.Revoke();
}

} // namespace qelcore::messaging
