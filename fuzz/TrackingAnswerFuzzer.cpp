// Reading an answer of the user-tracking service fails in the two known ways only, and gives a flag that reads back.

#include <qelappsupport/analytics/src/shipping/UserTrackingResponse.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/serialization/JSON.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    using namespace qelcore::serialization;
    using qelappsupport::analytics::ParseUserTrackingResponse;

    const qelcore::debug::ScDisableAsserts quiet;
    std::string flag;
    try {
        flag = ParseUserTrackingResponse({reinterpret_cast<const char*>(inData), inSize}).mTrackingFlag;
    } catch (const parse_exception&) {
        return 0;
    } catch (const boost::bad_any_cast&) {
        return 0;
    }

    JSONValue answer;
    AddToObject(answer, "tracking_flag", flag);
    if (ParseUserTrackingResponse(GetJSONUTF8String(answer)).mTrackingFlag != flag) {
        std::abort();
    }
    return 0;
}
