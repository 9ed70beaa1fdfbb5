/*
 * Turns the name of a message type into its ID, the CRC-32 of the name's bytes.
 */
#include <qelcore/messaging/Message.h>

#include <boost/crc.hpp>

namespace qelcore::messaging {

Message::~Message() = default;

MessageID HashMessageTypeNameToMessageID(std::string_view inTypeName) {
    boost::crc_32_type crc;
    crc.process_bytes(inTypeName.data(), inTypeName.size());
    return crc.checksum();
}

} // namespace qelcore::messaging
