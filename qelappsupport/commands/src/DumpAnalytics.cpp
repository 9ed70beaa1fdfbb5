/*
 * Traces analytics events to the console, reports the pipeline's status or times a burst of
 * events, as the argument asks. Each run first drops the trace left by the one before, then does
 * its work in a callback that receives the transport. If the argument is one of the trace levels,
 * a handler is connected to the transport's debugging signal and prints events from then on. The
 * connection outlives the run in a member guarded by a mutex, and is cut when it is replaced or
 * the command is destroyed.
 */
#include <qelappsupport/commands/src/DumpAnalytics.h>

#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>
#include <qelappsupport/analytics/ZRMConsole.h>
#include <qelappsupport/analytics/ZRMTransport.h>
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/licenseinfo/LicenseInfo.h>
#include <qelcore/threads/Clock.h>

#include <algorithm>
#include <chrono>
#include <string_view>

namespace qelappsupport::commands {
namespace {

using namespace analytics;
using qelcore::EndLine;
using qelcore::UTF16OutputStream;

constexpr int kTestEventCount = 10000;

// One way to trace: the argument that selects it, how much it prints of an event, and the message
// that confirms it.
struct TraceLevel {
    std::u16string_view mArgument;
    ZRMConsoleDetail mDetail;
    std::string_view mMessage;
};

constexpr TraceLevel kTraceLevels[] = {
    {u"", ZRMConsoleDetail::kUserAddedData, "printing user added data only"},
    {u"details", ZRMConsoleDetail::kMostDetails, "printing most event details"},
    {u"everything", ZRMConsoleDetail::kAllDetails, "printing all event details"},
};

void WriteHelp(UTF16OutputStream& ioOutput) {
    ioOutput << "default of no arguments prints short form WORKSPACE|Subcategory|Event.type|event.subtype\n"
                "and then any non-default data (zrm or custom) added to event\n\n"
                "\"details\" prints default data also but omits data from the summary such as dts_start and path "
                "info\n\n"
                "\"everything\" prints everything\n\n"
                "\"stop\" stops logging\n\n"
                "\"status\" prints your OrvikID and Opt-Out status\n\n"
                "\"generate\" generates "
             << kTestEventCount << " OPERATIONAL|Debug|info|porvane-sdk-volume-test-event and prints time taken\n"
             << EndLine;
}

// Empty for a value that is none of the four.
std::string_view Describe(OptOut inOptOut) {
    // There is no default label, so a compiler that checks switches can point out an enumerator
    // added later. Other values drop out to the return below.
    switch (inOptOut) {
    case OptOut::kWaitingToBeSet:
        return "Opt out status waiting to be set.";
    case OptOut::kOptedOut:
        return "User opted out. Porvane SDK will not be initialized.";
    case OptOut::kOptedIn:
        return "User opted in to collecting data.";
    case OptOut::kUnknown:
        return "User opt-out unknown, deferred to porvane sdk.";
    }
    return {};
}

std::string_view Describe(AdvancedAPIStatus inStatus) {
    switch (inStatus) {
    case AdvancedAPIStatus::kNotConfigured:
        return "Not configured.";
    case AdvancedAPIStatus::kConfigured:
        return "Configured, no instance allocated. is the qelporvane library included in your project?";
    case AdvancedAPIStatus::kInitialized:
        return "Instance allocated and initialized.";
    case AdvancedAPIStatus::kInitializationError:
        return "Error during initialization.";
    }
    return "command error. Default in switch statement.";
}

void WriteStatus(const ZRMTransport& inTransport, UTF16OutputStream& ioOutput) {
    if (LicenseInfo::LicenseInfoData user; LicenseInfo::GetLicenseInfo(user)) {
        ioOutput << "OrvikID: " << user.mOrvikID << EndLine;
        ioOutput << "Account Type: " << user.mAccountType << EndLine;
        ioOutput << "Entitlement Status: " << user.mEntitlementStatus << EndLine;
    } else {
        ioOutput << "No user is registered." << EndLine;
    }
    // An empty description means a value outside the enumeration. The line is then left out, not
    // printed blank.
    if (const std::string_view consent = Describe(ZRMUsageLogger::GetOptOut()); !consent.empty()) {
        ioOutput << consent << EndLine;
    }
    ioOutput << "Porvane SDK Status: " << Describe(inTransport.GetAdvancedAPIStatus()) << EndLine;
    if (const ZRMAdvancedAnalyticsLibraryAPI* const instance = inTransport.GetAdvancedAPIInstance()) {
        ioOutput << instance->GetDescription();
    }
}

// The time covers building the events and the calls to LogEvent, not what may be done with an
// event after the call returns. Execute has already dropped this command's own trace, so printing
// each event does not add to the figure.
void GenerateTestEvents(UTF16OutputStream& ioOutput) {
    const qelcore::threads::TimePoint start = qelcore::threads::Now();
    for (int index = 0; index < kTestEventCount; ++index) {
        ZRMUsageLogger::LogEvent(ZRMEvent("OPERATIONAL", "Debug", "info", "porvane-sdk-volume-test-event"));
    }
    // A duration counted in double keeps fractions: 1500 microseconds become 1.5 milliseconds.
    const std::chrono::duration<double, std::milli> elapsed = qelcore::threads::Now() - start;
    ioOutput << kTestEventCount << " events generated in " << elapsed.count() << " milliseconds" << EndLine;
}

} // namespace

void DumpAnalytics::Execute(const qelcore::UTF16String& inArguments, UTF16OutputStream& ioOutput) {
    // Assigning an empty connection disconnects the old trace. This is all that "stop" does, which
    // is why it has no branch below; an unknown word has the same effect.
    ReplaceTrace({});
    // There is no return after the help. The word matches nothing further down, but without a
    // pipeline the help is followed by the "not initialized" line.
    if (inArguments == u"help") {
        WriteHelp(ioOutput);
    }

    const bool hasPipeline = ZRMUsageLogger::WithTransportLogger([&](ZRMTransport* ioTransport) {
        // The whole argument must match, case included: "details" is found and "Details" is not.
        // An empty argument matches the first row, so a run without arguments starts the shortest
        // trace.
        const auto level = std::ranges::find(kTraceLevels, inArguments, &TraceLevel::mArgument);
        if (level != std::end(kTraceLevels)) {
            // The handler runs long after this call, so it must not capture ioOutput or anything
            // local. The iterator that it copies points into kTraceLevels, which has static
            // storage and stays valid.
            ReplaceTrace(ioTransport->GetDebuggingSignal().connect(
                [level](const ZRMEvent& inEvent, const ZRMEventStatus& inStatus) {
                    SendToConsole(inEvent, inStatus, level->mDetail);
                }));
            ioOutput << "qelppsupport::analytics dump handler registered\n" << level->mMessage << EndLine;
        } else if (inArguments == u"status") {
            WriteStatus(*ioTransport, ioOutput);
        } else if (inArguments == u"generate") {
            GenerateTestEvents(ioOutput);
        }
    });
    if (!hasPipeline) {
        ioOutput << "qelppsupport::analytics not initialized. No dumping\n";
    }
}

// The lock covers the exchange, not the whole run. If two runs overlap, the later assignment wins
// and disconnects the other's trace.
void DumpAnalytics::ReplaceTrace(const boost::signals2::connection& inTrace) {
    const std::lock_guard lock(mMutex);
    mTrace = inTrace;
}

} // namespace qelappsupport::commands
