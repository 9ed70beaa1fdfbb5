// Reads any bytes as each of the media service's answers: search results, a purchase and licence terms. A reader gives
// a record or throws one of its two exceptions, and a list of results is never read in part.

#include <qelappsupport/pixmere/src/Answers.h>
#include <qelcore/debug/Assert.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace qelappsupport::pixmere;
using namespace qelcore::serialization;

namespace {

template <typename Record>
std::optional<Record> Read(std::string_view inText) {
    try {
        return Serializer<Record>::FromUTF8String(inText);
    } catch (const parse_exception&) {
        return std::nullopt;
    } catch (const boost::bad_any_cast&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    const qelcore::debug::ScDisableAsserts missingMembersAreExpected;
    const std::string_view text(reinterpret_cast<const char*>(inData), inSize);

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
