/*
 * Gives the network layer its answers about URLs: their parts, their origin, their wire form,
 * their resolution against a base and a masked form for traces. Text enters through Parse, which
 * refuses control characters, wraps the rest in Shield's extra layer of escapes and has Boost.URL
 * parse it. Whatever leaves as text must lose that layer once, through Unshield or through Boost's
 * decoding host(). ParseHTTP narrows Parse to http and https URLs with a host and a usable port,
 * and the origin functions and ToWireURL build on it, while DisassembleURL, ResolveURL and MaskURL
 * also take other schemes.
 */
#include <qelnet/URL.h>

#include <qelnet/src/WireURL.h>

#include <boost/url/encode.hpp>
#include <boost/url/grammar/ci_string.hpp>
#include <boost/url/grammar/hexdig_chars.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <string>

namespace qelnet {
namespace {

namespace urls = boost::urls;

// An asterisk is legal in userinfo, query and fragment alike, so the encoded setters in MaskURL
// take this text as it is.
constexpr const char* kMask = "***";

// The parameter is unsigned on purpose: as a signed char, a UTF-8 byte from 0x80 up would be
// negative and count as below 0x20.
bool IsControl(unsigned char inByte) {
    return inByte < 0x20 || inByte == 0x7F;
}

bool BeginsWithEscape(std::string_view inText) {
    return inText.size() >= 3 && inText[0] == '%' && urls::grammar::hexdig_chars(inText[1]) &&
           urls::grammar::hexdig_chars(inText[2]);
}

// Boost.URL 1.81 refuses the brackets of a query such as "columns[]=a", and resolving a reference turns "%2F" into "/".
// So it is given the text under one more layer of escapes, which Unshield takes off. Beneath that layer, whatever else
// the grammar forbids is encoded for good.
std::string Shield(std::string_view inText) {
    // The percent sign is not in this set, so it falls through to the branches that add escapes.
    constexpr auto kAllowed = urls::pchars + "/?#";

    const std::size_t slashes = inText.find("//");
    const bool hasAuthority = slashes != std::string_view::npos && slashes == inText.find_first_of("/?#");
    // Brackets before this position stay bare, as an IPv6 host needs them. With nothing after the
    // authority it is npos, which covers the whole text.
    const std::size_t pathBegin = hasAuthority ? inText.find_first_of("/?#", slashes + 2) : 0;
    const std::size_t queryBegin = inText.find('?');

    std::string shielded;
    for (std::size_t i = 0; i < inText.size(); ++i) {
        const bool isBracket = inText[i] == '[' || inText[i] == ']';
        if (kAllowed(inText[i]) || (isBracket && i < pathBegin)) {
            shielded += inText[i];
        } else if (BeginsWithEscape(inText.substr(i)) || (isBracket && i > queryBegin)) {
            // One layer, which Unshield removes again: "%2F" travels as "%252F", and "[" in a
            // query as "%5B".
            shielded += PercentEncode(inText.substr(i, 1));
        } else {
            // Two layers, of which one remains: a space becomes "%2520" and ends as "%20", and a
            // percent sign that begins no escape ends as "%25".
            shielded += PercentEncode(PercentEncode(inText.substr(i, 1)));
        }
    }
    return shielded;
}

std::string Unshield(urls::pct_string_view inText) {
    return inText.decode();
}

// The result is shielded.
std::optional<urls::url> Parse(std::string_view inText) {
    // This must come before Shield, which would turn a line break into a harmless-looking escape
    // instead of refusing the URL.
    if (std::ranges::any_of(inText, IsControl)) {
        return std::nullopt;
    }
    const std::string text = Shield(inText);
    const auto url = urls::parse_uri_reference(text);
    // The parser takes the rest of a malformed authority, as in "//a@host@other", for the path.
    if (!url || (url->has_authority() && !url->encoded_path().empty() && !url->is_path_absolute())) {
        return std::nullopt;
    }
    // The parsed view points into the local text, so it is copied into a url that owns its
    // characters.
    return urls::url(*url);
}

// The parser takes any digits for a port, and gives 0 for those that are out of range.
bool HasBadPort(const urls::url& inURL) {
    return !inURL.port().empty() && inURL.port_number() == 0;
}

std::optional<urls::url> ParseHTTP(std::string_view inText) {
    auto url = Parse(inText);
    const bool isHTTP = url && (url->scheme_id() == urls::scheme::http || url->scheme_id() == urls::scheme::https);
    return isHTTP && !url->encoded_host().empty() && !HasBadPort(*url) ? std::move(url) : std::nullopt;
}

unsigned int GetEffectivePort(const urls::url& inURL) {
    return inURL.port().empty() ? urls::default_port(inURL.scheme_id()) : inURL.port_number();
}

} // namespace

bool DisassembleURL(const URL& inURL, qelcore::ImmutableString& outScheme, qelcore::ImmutableString& outHost,
                    boost::optional<unsigned int>& outPort, boost::optional<qelcore::ImmutableString>& outRemainder) {
    const auto url = Parse(inURL);
    if (!url || !url->has_scheme() || !url->has_authority() || HasBadPort(*url)) {
        return false;
    }
    const qelcore::ImmutableString remainder = Unshield(url->encoded_target());
    outScheme = Unshield(url->scheme());
    outHost = Unshield(url->encoded_host());
    outPort = boost::make_optional<unsigned int>(!url->port().empty(), url->port_number());
    outRemainder = boost::make_optional(!remainder.empty(), remainder);
    return true;
}

bool IsHTTPURL(const URL& inURL) {
    return ParseHTTP(inURL).has_value();
}

std::optional<URL> ToWireURL(const URL& inURL) {
    const auto url = ParseHTTP(inURL);
    return url ? std::optional<URL>(Unshield(url->buffer())) : std::nullopt;
}

// A URL that ParseHTTP refuses has no origin, so it does not match even itself.
bool IsSameOrigin(const URL& inFirst, const URL& inSecond) {
    const auto first = ParseHTTP(inFirst);
    const auto second = ParseHTTP(inSecond);
    return first && second && first->scheme_id() == second->scheme_id() &&
           urls::grammar::ci_is_equal(first->host(), second->host()) &&
           GetEffectivePort(*first) == GetEffectivePort(*second);
}

bool IsHTTPSURL(const URL& inURL) {
    const auto url = ParseHTTP(inURL);
    return url && url->scheme_id() == urls::scheme::https;
}

std::optional<std::string> GetHTTPSOrigin(const URL& inURL) {
    const auto url = ParseHTTP(inURL);
    if (!url || url->scheme_id() != urls::scheme::https) {
        return std::nullopt;
    }
    std::string origin = url->host();
    std::ranges::transform(origin, origin.begin(), [](char inByte) { return urls::grammar::to_lower(inByte); });
    return origin.append(":").append(std::to_string(GetEffectivePort(*url)));
}

std::optional<std::string> GetOriginText(const URL& inURL) {
    const auto url = ParseHTTP(inURL);
    if (!url) {
        return std::nullopt;
    }
    std::string origin =
        Unshield(url->scheme()).append(kURI_SCHEME_SEPARATOR.View()).append(Unshield(url->encoded_host()));
    std::ranges::transform(origin, origin.begin(), [](char inByte) { return urls::grammar::to_lower(inByte); });
    if (!url->port().empty()) {
        origin.append(":").append(std::to_string(url->port_number()));
    }
    return origin;
}

std::optional<URL> ResolveURL(const URL& inBase, std::string_view inReference) {
    auto url = Parse(inBase);
    const auto reference = Parse(inReference);
    if (!url || !reference || !url->has_scheme()) {
        return std::nullopt;
    }
    // An absolute reference is passed on untouched: normalising its path could break a signature over it.
    if (reference->has_scheme()) {
        return Unshield(reference->buffer());
    }
    url->remove_fragment();
    if (!url->resolve(*reference)) {
        return std::nullopt;
    }
    // RFC 3986 drops the segments that would climb above the root.
    while (url->encoded_path().starts_with("/../")) {
        // Each round erases the leading "..", so "/../../b" becomes "/../b" and then "/b".
        url->encoded_segments().erase(url->encoded_segments().begin());
    }
    return Unshield(url->buffer());
}

qelcore::UTF8String MaskURL(std::string_view inURL) {
    auto url = Parse(inURL);
    if (!url) {
        return kMask;
    }
    if (url->has_userinfo()) {
        url->set_encoded_userinfo(kMask);
    }
    if (url->has_query()) {
        url->set_encoded_query(kMask);
    }
    if (url->has_fragment()) {
        url->set_encoded_fragment(kMask);
    }
    return Unshield(url->buffer());
}

// Encodes all but letters, digits and "-._~", so a second pass changes the text again: "%" gives
// "%25", then "%2525".
qelcore::UTF8String PercentEncode(std::string_view inText) {
    return urls::encode(inText, urls::unreserved_chars);
}

qelcore::UTF8String http::QuoteURL(const FormFields& inFields) {
    qelcore::UTF8String query;
    for (const auto& [name, value] : inFields) {
        // After the first field the query holds at least "=", so even an empty name and value are
        // followed by "&".
        query += (query.empty() ? "" : "&") + PercentEncode(name) + '=' + PercentEncode(value);
    }
    return query;
}

} // namespace qelnet
