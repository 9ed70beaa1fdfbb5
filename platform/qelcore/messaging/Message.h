// Messages are small copyable objects that stations carry to their listeners (see Station.h). A message type derives
// from MessageImpl of itself and adds its payload.
#pragma once

#include <qelcore/Export.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace qelcore::messaging {

using MessageID = std::uint32_t;

// Equal names give equal IDs, in every library and every run.
QEL_EXPORT MessageID HashMessageTypeNameToMessageID(std::string_view inTypeName);

class QEL_EXPORT Message {
public:
    virtual ~Message();

    MessageID GetMessageID() const { return mMessageID; }
    virtual std::shared_ptr<Message> Clone() const = 0;

protected:
    explicit Message(MessageID inMessageID) : mMessageID(inMessageID) {}
    Message(const Message&) = default;
    Message& operator=(const Message&) = default;

private:
    MessageID mMessageID;
};

template <typename Derived>
class MessageImpl : public Message {
public:
    // The ID that every message of this type carries.
    static MessageID GetTypeID() {
        static const MessageID sID = HashMessageTypeNameToMessageID(typeid(Derived).name());
        return sID;
    }

    std::shared_ptr<Message> Clone() const override {
        return std::make_shared<Derived>(static_cast<const Derived&>(*this));
    }

protected:
    MessageImpl() : Message(GetTypeID()) {}
};

} // namespace qelcore::messaging
