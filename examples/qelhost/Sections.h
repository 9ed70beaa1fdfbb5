// The sections of the settings file. Each is a JSON object and has a function here, which does with it what a real host
// would do in code before it creates its `Application`. SettingsFile.cpp has the table of their names.
//
// A function rejects its section by throwing: boost::bad_any_cast for a value of the wrong type, or any other
// std::exception with one line to show.
#pragma once

#include <qelcore/config/Parameters.h>
#include <qelcore/serialization/JSON.h>

#include <boost/optional/optional.hpp>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace qelhost {

// What the sections leave for `main`.
struct Launch {
    qelcore::config::Parameters mParameters;
    std::chrono::milliseconds mRunTime{0};   // how long the event loop runs before the host quits
    std::filesystem::path mSettingsFolder{}; // where a relative path in the settings file starts

    bool mReportsMetrics = false; // of the launch and the life cycle
    boost::optional<bool> mIsFirstLaunch{};
    std::chrono::milliseconds mHangThreshold{0}; // the main thread is watched if this is positive
};

using Section = qelcore::serialization::grammar::object;

// Throws if the section has a member with another name, which is most likely a slip of the pen.
void RejectUnknownMembers(const Section& inSection, std::initializer_list<std::string_view> inKnownNames);

// Unlike FromJSON<int>, does not let a large number wrap.
int ReadInt(const qelcore::serialization::JSONValue& inValue);

// AnalyticsSections.cpp; analytics.sample.json shows them.
void ApplyUser(const Section& inSection, Launch& ioLaunch);
void ApplyAnalytics(const Section& inSection, Launch& ioLaunch);

// InstrumentationSection.cpp; instrumentation.sample.json shows it.
void ApplyInstrumentation(const Section& inSection, Launch& ioLaunch);

// PlatformSections.cpp
void ApplySettings(const Section& inSection, Launch& ioLaunch);
void ApplyIdentity(const Section& inSection, Launch& ioLaunch);
void ApplyParameters(const Section& inSection, Launch& ioLaunch);
void ApplyDebugDatabase(const Section& inSection, Launch& ioLaunch);
void ApplyTraceLevels(const Section& inSection, Launch& ioLaunch);
void ApplyEventLoop(const Section& inSection, Launch& ioLaunch);

} // namespace qelhost
