/*
 * Turns quantiles into JSON text and back, and sends that text to analytics inside an event.
 * LogQuantilesWithZRMEvent gets an event from the caller's factory, lets AddQuantilesToZRMEvent
 * put the JSON into it, and logs it. ConvertJSONStringToQuantiles looks up the same property names
 * that ConvertQuantilesToJSONString writes, so a change to one direction needs the same change in
 * the other.
 */
#include <qelappsupport/analytics/DistributionSampler.h>

#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelcore/serialization/JSON.h>

namespace qelappsupport::analytics {
namespace {

using namespace qelcore::serialization;

constexpr std::string_view kAverageValue = "average_value";
constexpr std::string_view kQuantilePoints = "quantile_points";
constexpr std::string_view kQuantileValues = "quantile_values";
constexpr std::string_view kSampleBufferLength = "sample_buffer_length";
constexpr std::string_view kTotalSamples = "total_samples";

} // namespace

qelcore::UTF8String ConvertQuantilesToJSONString(const Quantiles& inQuantiles) {
    grammar::array points;
    grammar::array values;
    // Splits the pairs into two parallel arrays, where position alone ties a point to its value:
    // {0.25, 12} and {0.75, 40} become [0.25, 0.75] and [12, 40].
    for (const Quantile& quantile : inQuantiles.mQuantiles) {
        AppendToArray(points, static_cast<double>(quantile.mPoint));
        AppendToArray(values, quantile.mValue);
    }

    JSONValue object;
    AddToObject(object, kAverageValue, inQuantiles.mAverageValue);
    AddToObject(object, kQuantilePoints, std::move(points));
    AddToObject(object, kQuantileValues, std::move(values));
    AddToObject(object, kSampleBufferLength, inQuantiles.mSampleBufferLength);
    AddToObject(object, kTotalSamples, inQuantiles.mTotalSamples);
    return GetJSONUTF8String(object);
}

// Gives default quantiles, not an error, if the text doesn't parse or the two arrays differ in
// length.
Quantiles ConvertJSONStringToQuantiles(const qelcore::UTF8String& inJSON) {
    const JSONValuePtr root = JSONParse(inJSON);
    if (!root) {
        return {};
    }
    const grammar::object& object = AsObject(*root);
    const auto quantilePoints = ExtractPropertyFromObject<std::vector<float>>(object, kQuantilePoints);
    const auto quantileValues = ExtractPropertyFromObject<std::vector<double>>(object, kQuantileValues);
    const std::size_t numQuantiles = quantilePoints.size();
    QEL_ASSERT(numQuantiles == quantileValues.size());
    // The loop below indexes both arrays by the number of points, so 3 points with 2 values would
    // read past the end. This test still holds where execution goes on after the assertion.
    if (numQuantiles != quantileValues.size()) {
        return {};
    }

    Quantiles quantiles;
    for (std::size_t index = 0; index < numQuantiles; ++index) {
        quantiles.mQuantiles.push_back({quantilePoints[index], quantileValues[index]});
    }
    quantiles.mAverageValue = ExtractPropertyFromObject<double>(object, kAverageValue);
    quantiles.mSampleBufferLength = ExtractPropertyFromObject<std::uint32_t>(object, kSampleBufferLength);
    quantiles.mTotalSamples = ExtractPropertyFromObject<std::uint32_t>(object, kTotalSamples);
    return quantiles;
}

// Only fills the event; logging it is left to the caller.
void AddQuantilesToZRMEvent(const Quantiles& inQuantiles, ZRMEvent& ioEvent) {
    ioEvent.AddZRMData("qel", "distribution_sampler_quantiles_json", ConvertQuantilesToJSONString(inQuantiles));
    ioEvent.AddZRMData("content", "type", "quantiles");
}

void LogQuantilesWithZRMEvent(const Quantiles& inQuantiles, const ZRMEventFactory& inZRMEventFactory,
                              const std::string& inEventValue) {
    ZRMEvent event = inZRMEventFactory();
    event.AddZRMData("event", "value", inEventValue);
    AddQuantilesToZRMEvent(inQuantiles, event);
    ZRMUsageLogger::LogEvent(event);
}

} // namespace qelappsupport::analytics
