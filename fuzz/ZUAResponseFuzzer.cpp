// Reading an answer of the identity service throws one kind of exception at most, and keeps nothing of the old record.

#include <qelappsupport/http/ZUAResponse.h>
#include <qelcore/debug/Assert.h>

#include <boost/any.hpp>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    const qelcore::debug::ScDisableAsserts quiet;
    qelappsupport::ZUAResponse response{.localizedError = u"stale"};
    try {
        qelappsupport::ZUADeserializeResponse(std::string(inData, inData + inSize), response);
    } catch (const boost::bad_any_cast&) {
        if (response != qelappsupport::ZUAResponse()) {
            std::abort();
        }
    }
    if (!response.localizedError.empty()) {
        std::abort();
    }
    return 0;
}
