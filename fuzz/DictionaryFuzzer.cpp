// Any text is either a dictionary against which events can be validated, or is refused for a member of the wrong type.
#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelappsupport/analytics/ZRMValidator.h>
#include <qelcore/debug/Assert.h>

#include <boost/any.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    using namespace qelappsupport::analytics;

    const qelcore::debug::ScDisableAsserts faultyRulesAreExpected;
    ZRMValidator validator;
    try {
        // Passed as a C string, so the dictionary ends at the first zero byte of the input.
        validator.ParseTaxonomyInPlace(std::string(inData, inData + inSize).c_str());
    } catch (const boost::bad_any_cast&) {
        return 0;
    }

    ZRMEvent event("AA", "BB", "cc", "dd");
    event.AddZRMData("qel", "key", 1);
    const ValidationResults results = validator.ValidateEvent(event);
    // The routing found during validation has to agree with the one that is asked for on its own.
    bool consistent = results.mRouting == validator.GetRouting(event);
    for (const std::string& key : results.mMissingRequiredKeys) {
        // A key reported as missing must really be absent from the event.
        consistent = consistent && !event.GetData().contains(key);
    }
    for (const std::string& key : results.mUnexpectedExtraKeys) {
        // The event carries one datum, "key" in the group "qel", so no other key can be extra.
        consistent = consistent && key == "qel.key";
    }
    if (!consistent) {
        std::abort();
    }
    return 0;
}
