/*
 * Applies the sections that concern the core library. Settings, debug database entries and trace
 * levels go straight into process-wide state, while parameters and the run time wait in Launch
 * until main creates the application and runs its loop. A value of the wrong type leaves as
 * boost::bad_any_cast, which ApplySection turns into a message.
 */
#include <examples/qelhost/Sections.h>

#include <qelcore/config/Settings.h>
#include <qelcore/debug/DebugDatabase.h>
#include <qelcore/debug/Trace.h>

#include <utility>

namespace qelhost {
namespace {

using namespace qelcore::serialization;

template <typename T>
bool Holds(const JSONValue& inValue) {
    return inValue.type() == typeid(T);
}

} // namespace

// The number is read at 64 bits and then checked: where int has 32 bits, 3000000000 is refused
// instead of wrapping.
int ReadInt(const JSONValue& inValue) {
    const auto number = boost::any_cast<std::int64_t>(inValue);
    if (!std::in_range<int>(number)) {
        throw std::runtime_error(std::to_string(number) + " is out of range");
    }
    return static_cast<int>(number);
}

void ApplySettings(const Section& inSection, Launch&) {
    qelcore::config::Settings::LoadJSON(GetJSONUTF8String(inSection));
}

void ApplyIdentity(const Section& inSection, Launch& ioLaunch) {
    RejectUnknownMembers(inSection, {"name", "version", "build", "product_code", "company", "language", "beta_prime",
                                     "automation", "headless"});
    // Wraps the members as {"application": {...}}, the shape in which the settings loader takes
    // them.
    Section settings;
    AddToObject(settings, "application", inSection);
    ApplySettings(settings, ioLaunch);
}

void ApplyParameters(const Section& inSection, Launch& ioLaunch) {
    for (const auto& [name, value] : inSection) {
        if (Holds<bool>(*value)) {
            ioLaunch.mParameters.Set(name, FromJSON<bool>(*value));
        } else if (Holds<std::string>(*value)) {
            ioLaunch.mParameters.Set(name, FromJSON<std::string>(*value));
        } else {
            // Whatever is neither a bool nor a string has to be an integer; a null or an array
            // throws from ReadInt.
            ioLaunch.mParameters.Set(name, ReadInt(*value));
        }
    }
}

void ApplyDebugDatabase(const Section& inSection, Launch&) {
    for (const auto& [key, value] : inSection) {
        // A string goes in without its JSON quotes, anything else as its JSON text, so true
        // becomes "true".
        const std::string text = Holds<std::string>(*value) ? FromJSON<std::string>(*value) : GetJSONUTF8String(*value);
        qelcore::debug::DebugDatabase::Instance().SetEntry(key, text);
    }
}

void ApplyTraceLevels(const Section& inSection, Launch&) {
    for (const auto& [category, level] : inSection) {
        qelcore::debug::SetTraceLevel(category, ReadInt(*level));
    }
}

void ApplyEventLoop(const Section& inSection, Launch& ioLaunch) {
    RejectUnknownMembers(inSection, {"run_ms"});
    // Without the member, the run time keeps the value it had.
    if (const JSONValue* const runTime = GetVariantInObject(inSection, "run_ms")) {
        ioLaunch.mRunTime = std::chrono::milliseconds(ReadInt(*runTime));
    }
}

} // namespace qelhost
