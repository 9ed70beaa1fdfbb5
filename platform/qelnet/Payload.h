// The body of a request or a response: read-only bytes that are shared, never copied.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/allocator/RecycledMemory.h>

#include <string_view>

namespace qelnet {

// Null where there is no body.
using Payload = qelcore::allocator::ConstRecycledMemoryPtr;

// A payload that holds a copy of the bytes; null for none.
QEL_EXPORT Payload MakePayload(std::string_view inBytes);

// The bytes of a payload, valid while it lives; empty for null.
QEL_EXPORT std::string_view GetBytes(const Payload& inPayload);

} // namespace qelnet
