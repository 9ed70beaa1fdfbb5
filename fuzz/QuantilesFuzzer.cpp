// Reads any bytes as quantiles. Only a value of the wrong type throws, and what was read survives being written.

#include <qelappsupport/analytics/DistributionSampler.h>

#include <boost/any.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace qelappsupport::analytics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    const qelcore::debug::ScDisableAsserts missingMembersAreExpected;
    Quantiles quantiles;
    try {
        quantiles = ConvertJSONStringToQuantiles({inData, inData + inSize});
    } catch (const boost::bad_any_cast&) {
        return 0;
    }

    // JSON cannot hold the infinity that too large a number becomes.
    const auto isFinite = [](const Quantile& inOne) {
        return std::isfinite(inOne.mPoint) && std::isfinite(inOne.mValue);
    };
    if (!std::isfinite(quantiles.mAverageValue) || !std::ranges::all_of(quantiles.mQuantiles, isFinite)) {
        return 0;
    }

    const Quantiles again = ConvertJSONStringToQuantiles(ConvertQuantilesToJSONString(quantiles));
    if (again != quantiles) {
        std::abort();
    }
    return 0;
}
