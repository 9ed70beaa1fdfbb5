/*
 * Converts a Guid to and from its usual text by way of Boost, whose uuid has the same 16 bytes.
 */
#include <qelcore/utility/Guid.h>

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <bit>
#include <ostream>
#include <stdexcept>

namespace qelcore::utility {

Guid::Guid(std::string_view inText) {
    try {
        // The parse comes before the assignment, so a throw leaves mBytes untouched.
        mBytes = std::bit_cast<Bytes>(boost::uuids::string_generator()(inText.begin(), inText.end()));
    } catch (const std::runtime_error&) {
        // Stays null.
    }
}

UTF8String Guid::AsUTF8String() const {
    return boost::uuids::to_string(std::bit_cast<boost::uuids::uuid>(mBytes));
}

std::ostream& operator<<(std::ostream& ioStream, const Guid& inGuid) {
    return ioStream << inGuid.AsUTF8String();
}

} // namespace qelcore::utility
