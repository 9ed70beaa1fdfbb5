/*
 * Decodes Base64 in the standard or the URL-safe alphabet, padded or not, by bringing the text to
 * the one form that OpenSSL takes and cutting off the bytes that the padding adds.
 */
#include <qelcore/utility/Base64.h>

#include <openssl/evp.h>

#include <algorithm>
#include <utility>

namespace qelcore::utility {

std::optional<std::string> DecodeBinaryDataFromUTF8String(std::string_view inText) {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // For empty text, or nothing but '=', the search gives npos, and npos + 1 is 0.
    std::string text(inText.substr(0, inText.find_last_not_of('=') + 1));
    std::ranges::replace(text, '-', '+');
    std::ranges::replace(text, '_', '/');
    // A single character left over holds 6 bits, too few for a byte.
    if (text.size() % 4 == 1 || text.find_first_not_of(kAlphabet) != text.npos ||
        !std::in_range<int>(text.size() + 3)) {
        return std::nullopt;
    }

    // OpenSSL decodes whole groups only, and gives zeros for the padding.
    const std::size_t size = text.size() * 3 / 4;
    // Seven characters hold 5 bytes: they are padded to 8, decoded to 6 bytes and cut back to 5.
    text.resize((text.size() + 3) / 4 * 4, '=');
    std::string bytes(text.size() / 4 * 3, '\0');
    if (EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) < 0) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

} // namespace qelcore::utility
