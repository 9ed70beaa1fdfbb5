// A token is outside input: reading one never throws, and a refusal leaves the record alone.

#include <qelappsupport/cloudservice/TokenData.h>
#include <qelcore/debug/Assert.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    using namespace qelappsupport::cloudservice;
    const qelcore::debug::ScDisableAsserts quiet;
    const TokenData before{.id = "before"};
    TokenData data = before;
    if (!ParseToken(std::string_view(reinterpret_cast<const char*>(inData), inSize), data) && data != before) {
        std::abort();
    }
    return 0;
}
