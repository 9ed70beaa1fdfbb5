/*
 * Expands one table into the list of console commands, and registers and unregisters that list. A
 * row gives a base name, a help suffix and up to three factories, one for each name prefix, and
 * GetCommandDefinitions turns these into full names and help texts. The registrar at the end hands
 * two functions to the initializer machinery, which runs them when the console's own initializer
 * allows. Both functions build the list afresh and skip the same entries, so what is unregistered
 * matches what was registered. A new command therefore needs a row here and no further
 * registration code.
 */
#include <qelappsupport/commands/src/ConsoleCommands.h>

#include <qelappsupport/commands/src/DumpAnalytics.h>
#include <qelappsupport/commands/src/FaultVariants.h>
#include <qelappsupport/commands/src/FeatureCommands.h>
#include <qelcore/config/Initializer.h>

#include <array>
#include <memory>
#include <string_view>

namespace qelappsupport::commands {
namespace {

using qelcore::console::Command;
using qelcore::console::CommandRegistry;

// The class is a template parameter and not part of the signature, so every instance has the same
// function type, and a plain pointer to it fits in the table. A class used here needs a
// constructor that takes the name and the help.
template <typename Class>
std::unique_ptr<Command> Make(const UTF16String& inName, const UTF16String& inHelp) {
    return std::make_unique<Class>(inName, inHelp);
}

// What goes before the name of each form of a command.
constexpr std::array<std::string_view, 3> kFormPrefixes{"", "quit.", "thread."};

// A factory's position decides its prefix: index 0 makes the plain command, 1 the "quit." form and
// 2 the "thread." form.
struct Row {
    std::string_view mName;
    std::string_view mHelpSuffix;
    // The size follows kFormPrefixes, and a row that lists fewer factories gets null for the rest,
    // so "fault.crashwithcontext" has the plain form alone.
    std::array<decltype(&Make<Abort>), kFormPrefixes.size()> mFactories; // null where there is no such form
    bool mIsRegistered = true;
};

// Gives the bare false at the end of a row a readable name. Rows that leave the field out get its
// default, true.
constexpr bool kUnregistered = false;

// Keep each row's factories in the order of kFormPrefixes. "fault.panic" has an explicit nullptr
// in the middle for that reason: without it the thread factory would move up and be named
// "quit.fault.panic". Raise and Throw also print their kName in their usage, so taking the name
// from the class keeps the two texts in step.
constexpr Row kRows[] = {
    {"fault.abort",
     " - Calls std::abort() (causes abnormal program termination)",
     {Make<Abort>, Make<quit::AbortQuit>, Make<thread::AbortThread>}},
    {"fault.assert",
     " [always] [extra]- Fails a QEL_ASSERT. Calls QEL_ASSERT_ALWAYS if 'always' is specified on the command line."
     " Attaches extra data if you pass 'extra'",
     {Make<Assert>, Make<quit::AssertQuit>, Make<thread::AssertThread>}},
    {BufferOverrun::kName,
     " - <read|write> <memory type> - Reads or writes past a buffer of memory. WARNING Can cause undefined "
     "behavior.",
     {Make<BufferOverrun>, Make<quit::BufferOverrunQuit>, Make<thread::BufferOverrunThread>}},
    {BufferUnderrun::kName,
     " -  <read|write> <memory type> - Reads or writes before a buffer of memory. WARNING Can cause undefined "
     "behavior.",
     {Make<BufferUnderrun>, Make<quit::BufferUnderrunQuit>, Make<thread::BufferUnderrunThread>}},
    {"fault.crash",
     " - [catch [always]| finally] - Force-Crash the Application by dereferencing a nullptr, optionally wrapped in"
     " the machine exception catch | finally macros",
     {Make<Crash>, Make<quit::CrashQuit>, Make<thread::CrashThread>}},
    {"fault.crashwithattribution",
     " - crash the application and leave a breadcrumb blaming the crashing thread.",
     {Make<CrashWithAttribution>}},
    {"fault.crashwithcontext",
     " [skip] - crash the application and leave a breadcrumb with scoped metadata.",
     {Make<CrashWithContext>}},
    {"fault.panic",
     " - [extra] invoke QEL_PANIC, optionally with extra params",
     {Make<Panic>, nullptr, Make<thread::PanicThread>}},
    {"fault.exit",
     " <status> - Calls exit() with a specified value (causes normal program termination to occur, executes static"
     " destructors, and flushes critical IO)",
     {Make<Exit>, Make<quit::ExitQuit>, Make<thread::ExitThread>}},
    {"fault.exit2",
     " <status> - Calls _Exit() with a specified value (causes normal program termination to occur, but doesn't "
     "execute static destructors nor flush critical IO)",
     {Make<Exit2>, Make<quit::ExitQuit2>, Make<thread::ExitThread2>}},
    {"fault.exit3",
     " <status> - Calls quick_exit() with a specified value (causes normal program termination to occur and "
     "doesn't execute static destructors, but does flush critical IO)",
     {Make<Exit3>, Make<quit::ExitQuit3>, Make<thread::ExitThread3>},
     kUnregistered},
    {"fault.fastfail",
     " <code> - Calls __fastfail() (Immediately terminates the calling process with minimum overhead)",
     {Make<FastFail>, Make<quit::FastFailQuit>, Make<thread::FastFailThread>},
     kUnregistered},
    {"fault.hang",
     " [seconds] - hangs the application by waiting on a closed gate (optionally, for the specified number of "
     "seconds)",
     {Make<Hang>, Make<quit::HangQuit>, Make<thread::HangThread>}},
    {"fault.nullref", " - Dereferences a NULL reference object", {Make<NullRef>}},
    {Raise::kName,
     " <signal> - Calls std::raise() with the specified signal (runs the signal handler for particular signal)",
     {Make<Raise>, Make<quit::RaiseQuit>, Make<thread::RaiseThread>}},
    {"fault.require",
     " - Fails a QEL_REQUIRE indicating a contract violation",
     {Make<Require>, Make<quit::RequireQuit>, Make<thread::RequireThread>}},
    {"fault.terminate",
     " - Calls std::terminate() (typically called when exception handling fails)",
     {Make<Terminate>, Make<quit::TerminateQuit>, Make<thread::TerminateThread>}},
    {Throw::kName,
     " <exception_type> <arguments> - Throws an exception",
     {Make<Throw>, Make<quit::ThrowQuit>, Make<thread::ThrowThread>}},
    {UseAfterFree::kName,
     " -  <read|write> <memory type> - Reads or writes before a buffer of memory. WARNING Can cause undefined "
     "behavior.",
     {Make<UseAfterFree>, Make<quit::UseAfterFreeQuit>, Make<thread::UseAfterFreeThread>}},
    {"fault.generateerrorevent",
     " - [count] - generates [count] (or 1 by default) mirel error events that are all considered to be unique.",
     {Make<FakeMirelError>}},
    {"qelappsupport.DumpFeatures", " - List qelcore::appsupport::features", {Make<DumpFeatures>}},
    {"zrm.dumpanalytics",
     " - <details|everything|stop|help> trace all ZRMAnalytics events regardless of opt-out",
     {Make<DumpAnalytics>}},
    {"qelappsupport.EnableRegulatedServices",
     " - Manually enables features requiring Regulated Services Availability",
     {Make<EnableRegulatedServices>},
     kUnregistered},
};

bool RegisterConsoleCommands() {
    for (const CommandDefinition& command : GetCommandDefinitions()) {
        if (command.mIsRegistered) {
            CommandRegistry::RegisterCommand(command.mName, command.mHelp, command.mFactory);
        }
    }
    return true;
}

// Commands are removed by name alone, so the names have to come out as they did at registration.
// They do, because both are derived from the same constant table.
void UnregisterConsoleCommands() {
    for (const CommandDefinition& command : GetCommandDefinitions()) {
        if (command.mIsRegistered) {
            CommandRegistry::UnregisterCommand(command.mName);
        }
    }
}

// Nothing else here calls the two functions: constructing this object is what hands them over. The
// dependency is on the console's initializer because both of them use CommandRegistry.
const qelcore::config::InitializerRegistrar sRegistrar({
    .mName = "qelappsupport::commands",
    .mDependencies = {qelcore::console::kInitializerName},
    .mInit = RegisterConsoleCommands,
    .mTerminate = UnregisterConsoleCommands,
});

} // namespace

// The result includes the commands that are not registered, so a caller that wants only what the
// console offers must test mIsRegistered. Entries follow the table, with the forms of a row side
// by side: "fault.panic" is followed by "thread.fault.panic". Each call builds a new vector from
// constants and shares no changeable state.
std::vector<CommandDefinition> GetCommandDefinitions() {
    using qelcore::string::AsciiToUTF16;
    std::vector<CommandDefinition> definitions;
    for (const Row& row : kRows) {
        for (std::size_t form = 0; form < kFormPrefixes.size(); ++form) {
            // A null factory yields no definition, so "fault.nullref" adds one entry and
            // "fault.abort" adds three.
            if (const auto factory = row.mFactories[form]) {
                const UTF16String name = AsciiToUTF16(kFormPrefixes[form]) + AsciiToUTF16(row.mName);
                // The help repeats the full name, prefix included, and the suffix follows
                // directly. Each suffix in the table therefore begins with a blank, as in
                // "quit.fault.abort - Calls std::abort()".
                definitions.push_back({name, name + AsciiToUTF16(row.mHelpSuffix), factory, row.mIsRegistered});
            }
        }
    }
    return definitions;
}

} // namespace qelappsupport::commands
