#include <qelappsupport/analytics/AppLaunchMetrics.h>
#include <qelcore/debug/GlobalTimeMeasurement.h>
#include <qelscripting/ScriptObjectDefinition.h>

namespace qelappsupport::analytics::scripting {
namespace {

struct AppLaunchMetricsScriptObject final : qelscripting::ScriptObject {
    static constexpr std::string_view kClassName = "AppLaunchMetrics";
    static constexpr std::string_view kDocumentation = "Provide telemetry around application launch metrics";

    static void
    DefineScriptObject(qelscripting::definition::ScriptObjectDefinition<AppLaunchMetricsScriptObject>& ioClass) {
        ioClass.SetNamespace(kClassName);
        ioClass.RegisterClassMethod("getProcessUpTime", GetProcessUpTime, {}, "Return process up-time in milliseconds");
    }

    static std::uint64_t GetProcessUpTime() {
        qelcore::debug::GlobalTimeMeasurement::IntermediateMeasurementWithLogging("StartupTime",
                                                                                  "GetProcessUpTime() queried");
        return GetProcessUpTimeMS();
    }
};

const qelscripting::factory::ScriptObjectDefinitionRegistrar<AppLaunchMetricsScriptObject> sRegistrar;

} // namespace
} // namespace qelappsupport::analytics::scripting
