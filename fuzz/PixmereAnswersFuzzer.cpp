// Reads any bytes as each of the media service's answers: search results, a purchase and licence terms. A reader gives
// a record or throws one of its two exceptions, a list of results is never read in part, and a search's page of
// results reads as its whole list cut to the page.

#include <qelappsupport/pixmere/src/Answers.h>
#include <qelcore/debug/Assert.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace qelappsupport::pixmere;
using namespace qelcore::serialization;

namespace {

template <typename Record, typename... Filter>
std::optional<Record> Read(std::string_view inText, const Filter&... inFilter) {
    try {
        return Serializer<Record>::FromUTF8String(inText, inFilter...);
    } catch (const parse_exception&) {
        return std::nullopt;
    } catch (const boost::bad_any_cast&) {
        return std::nullopt;
    }
}

// The document with its list of files cut to the page.
JSONValue Cut(const JSONValue& inDocument, std::size_t inPage) {
    if (!IsObject(inDocument)) {
        return inDocument;
    }
    grammar::object object = AsObject(inDocument);
    if (const auto files = object.find("files");
        files != object.end() && files->second->type() == typeid(grammar::array)) {
        const grammar::array& elements = AsArray(*files->second);
        files->second = std::make_shared<JSONValue>(grammar::array(
            elements.begin(), elements.begin() + static_cast<std::ptrdiff_t>(std::min(inPage, elements.size()))));
    }
    return object;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    const qelcore::debug::ScDisableAsserts missingMembersAreExpected;
    const std::string_view text(reinterpret_cast<const char*>(inData), inSize);

    // A page reads as the whole document would with its list cut, and is malformed where the whole is.
    const JSONFilter files{.mMaxElements = inSize % 4};
    JSONFilter page;
    const JSONFilter::Member members[] = {{"files", &files}, {detail::kWrappedObjectMember, &page}};
    page.mMembers = members;
    const auto whole = Read<JSONValue>(text);
    const auto paged = Read<JSONValue>(text, page);
    if (whole.has_value() != paged.has_value() ||
        (whole && GetJSONUTF8String(Cut(*whole, files.mMaxElements)) != GetJSONUTF8String(*paged))) {
        std::abort();
    }
    try {
        ReadSearchAnswer(text, files.mMaxElements);
    } catch (const parse_exception&) {
    } catch (const boost::bad_any_cast&) {
    }

    Read<LicenseResponse>(text);
    Read<PixmereLicense>(text);
    if (const auto results = Read<search::Results>(text)) {
        const auto files = ExtractOptionalProperty<grammar::array>(*Read<JSONValue>(text), "files");
        if (results->mResults.size() != files.size()) {
            std::abort();
        }
    }
    return 0;
}
