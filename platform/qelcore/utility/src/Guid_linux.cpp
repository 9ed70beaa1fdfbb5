#include <qelcore/utility/Guid.h>

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qelcore::utility {
namespace {

// Every analytics event takes a GUID, and the system call would be a fifth of its cost, so each thread asks for several
// at a time.
struct RandomSupply {
    std::array<Guid::Bytes, 16> mBytes{};
    std::size_t mCount = 0;
};

constinit thread_local RandomSupply sSupply;

Guid::Bytes TakeRandomBytes() {
    // A forked child must not hand out what its parent will.
    static const bool sIsForkSafe = ::pthread_atfork(nullptr, nullptr, [] { sSupply.mCount = 0; }) == 0;

    if (sSupply.mCount == 0) {
        if (::getentropy(sSupply.mBytes.data(), sizeof(sSupply.mBytes)) != 0) {
            throw std::system_error(errno, std::generic_category(), "getentropy");
        }
        sSupply.mCount = sIsForkSafe ? sSupply.mBytes.size() : 1;
    }
    return sSupply.mBytes[--sSupply.mCount];
}

} // namespace

Guid Guid::CreateUnique() {
    Bytes bytes = TakeRandomBytes();
    bytes[6] = (bytes[6] & 0x0F) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80; // the variant of RFC 4122
    return Guid(bytes);
}

} // namespace qelcore::utility
