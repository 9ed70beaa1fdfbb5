#include <qelscripting/Events.h>

#include <qelcore/debug/Assert.h>
#include <qelscripting/Context.h>

#include <algorithm>

namespace qelscripting {

ScriptObjectMessageRouter::~ScriptObjectMessageRouter() = default;

bool ScriptObjectMessageRouter::SubscribeToEvent(std::span<const MessagingEntry> inEntries,
                                                 std::string_view inEventKey) {
    const auto entry = std::ranges::find(inEntries, inEventKey, &MessagingEntry::mEventKey);
    QEL_ASSERT_AS(entry != inEntries.end(), "findIt != subscriptionMap.end()",
                  "ScriptObjectMessageRouter: Unable to find eventKey");
    if (entry == inEntries.end()) {
        return false;
    }

    const auto route = [weakSelf = weak_from_this(), createEvent = entry->mCreateEvent](const auto& inMessage) {
        // Held strongly meanwhile, since a handler may make the script let go of the object.
        const ScriptObjectP self = weakSelf.lock();
        if (const auto context = self ? Context::Find(self->GetContextHdl()) : nullptr) {
            context->DispatchEvent(*self, createEvent(inMessage, self->GetContextHdl()));
        }
    };
    if (auto& subscription = mSubscriptions[entry->mEventKey]; !subscription) {
        subscription = qelcore::messaging::SubscribeToMessage(GetListeningStationID(), entry->mMessageID, route);
    }
    return true;
}

} // namespace qelscripting
