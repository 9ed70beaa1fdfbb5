#include <qelnet/Payload.h>

namespace qelnet {

Payload MakePayload(std::string_view inBytes) {
    return inBytes.empty() ? nullptr : std::make_shared<const qelcore::allocator::RecycledMemory>(inBytes);
}

std::string_view GetBytes(const Payload& inPayload) {
    return inPayload ? inPayload->View() : "";
}

} // namespace qelnet
