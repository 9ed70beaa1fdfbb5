// Lets a test see the events that the library logs through ZRMUsageLogger, after they have taken the real road and been
// checked against the library's own dictionary. Link `qeltestanalytics`.
//
//     AnalyticsHost host;
//     LogSomething();
//     EXPECT_EQ(host.Events().WaitFor("APP|Lifecycle|init|launch").at(0).Field("event.value"), "7");
//     EXPECT_THAT(host.Events().Violations(), IsEmpty());
#pragma once

#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelappsupport/analytics/ZRMEventStatus.h>
#include <qelcore/config/Application.h>
#include <tests/support/Recorders.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qelappsupport::analytics {
class ZRMTransport;
}

namespace qeltest {

struct LoggedEvent {
    std::string mPath; // "workflow|subcategory|type|subtype"
    qelappsupport::analytics::ZRMEvent mEvent;
    qelappsupport::analytics::ValidationResults mResults;

    // Empty if the event has no such public field.
    std::string Field(std::string_view inKey) const { return std::string(mEvent.GetField(inKey)); }
    bool Has(std::string_view inKey) const { return mEvent.GetData().contains(inKey); }
};

// Records what a transport broadcasts. Thread-safe.
class EventRecorder : public Recorder<LoggedEvent> {
public:
    enum class Signal { kDebugging, kUploading };

    // Listens to the facade's transport, from the moment at which there is one.
    explicit EventRecorder(Signal inSignal = Signal::kDebugging);
    explicit EventRecorder(qelappsupport::analytics::ZRMTransport& ioTransport, Signal inSignal = Signal::kDebugging);

    // The events so far whose path begins with the text.
    std::vector<LoggedEvent> Find(std::string_view inPathStart) const;

    // Waits until Find has that many, and returns them all; fewer if patience ran out. On the main thread it runs the
    // main thread's queue meanwhile.
    std::vector<LoggedEvent> WaitFor(std::string_view inPathStart, std::size_t inCount = 1) const;

    std::vector<std::string> Paths() const;

    // A description of each event so far that broke the dictionaries.
    std::vector<std::string> Violations() const;
};

// Runs the main thread's queue until the facade's pipeline has decided. False if patience ran out.
[[nodiscard]] bool PumpUntilAnalyticsDecided();

// The process's one `Application`, started with a pipeline that has no SDK keys and so uploads nothing. The events of
// the start-up have been recorded when the constructor returns; the event loop has not been entered.
class AnalyticsHost {
public:
    // The user counts as external unless the test has set an entitlement. Throws if the pipeline does not start.
    explicit AnalyticsHost(qelcore::config::Parameters inParameters = {});

    qelcore::config::Application& Application() { return mApplication; }
    EventRecorder& Events() { return mEvents; }

private:
    EventRecorder mEvents;
    qelcore::config::Application mApplication;
};

} // namespace qeltest
