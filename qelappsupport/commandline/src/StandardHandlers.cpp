#include <qelappsupport/commandline/StandardHandlers.h>

#include <qelappsupport/commandline/src/SelfTestAction.h>
#include <qelcore/console/Console.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/Immortal.h>

#include <functional>
#include <vector>

namespace qelappsupport::commandline {
namespace {

namespace console = qelcore::console;
using qelcore::ImmutableString;
using qelcore::UTF16String;

constexpr ImmutableString kConsoleRun = "console.run";
constexpr ImmutableString kConsoleList = "console.list";
constexpr ImmutableString kTestRun = "test.run";
constexpr ImmutableString kTestList = "test.list";

// Empty if the key is absent, too.
UTF16String ValueOf(const ICommandLineState& inState, const ImmutableString& inKey) {
    return inState.KeyExists(inKey) ? qelcore::string::UTF8to16(inState.GetValueForArgument(inKey)) : u"";
}

// A run of commas is one separator. One at the end yields nothing; one at the start yields an empty filter.
std::vector<UTF16String> SplitFilters(std::u16string_view inText) {
    std::vector<UTF16String> filters;
    for (std::size_t start = 0; start != inText.npos;) {
        const std::size_t end = inText.find(u',', start);
        filters.push_back(qelcore::string::Trim(inText.substr(start, end - start)));
        start = inText.find_first_not_of(u',', end);
    }
    return filters;
}

bool RunSelfTests(const UTF16String& inFilters) {
    bool passed = true;
    for (const UTF16String& filter : SplitFilters(inFilters)) {
        const UTF16String command = qelcore::string::LowerCase(filter) == u"all" ? u"test.run" : u"test.run " + filter;
        passed &= console::ExecuteCommand(command, console::UTF16Out()) == 0;
    }
    QEL_ASSERT(false, "Test execution is complete, results in debug output.");
    return passed;
}

bool ListSelfTests() {
    console::ExecuteCommand(u"test.list", console::Debug());
    QEL_ASSERT(false, "Test list is available in debug output.");
    return true;
}

std::function<bool()>& PendingAction() {
    static qelcore::utility::Immortal<std::function<bool()>> sAction([] { return true; });
    return *sAction;
}

} // namespace

void CommandLineCommandHandler::EvaluateMatch(ICommandLineState* inState) {
    if (const UTF16String command = ValueOf(*inState, kConsoleRun); !command.empty()) {
        console::Debug() << "Running Command: " << command;
        console::ExecuteCommand(command, console::Debug());
        console::Debug() << "Command completed.";
        QEL_ASSERT(false, "Command has completed.");
    } else if (inState->KeyExists(kConsoleList)) {
        console::ListCommands(console::Debug());
        QEL_ASSERT(false, "Command list is ready in debug output.");
    }
}

void CommandLineTestHandler::EvaluateMatch(ICommandLineState* inState) {
    if (const UTF16String filters = ValueOf(*inState, kTestRun); !filters.empty()) {
        PendingAction() = [filters] { return RunSelfTests(filters); };
    } else if (inState->KeyExists(kTestList)) {
        PendingAction() = ListSelfTests;
    }
}

bool RunPendingSelfTestAction() {
    const auto action = PendingAction(); // a copy: a self-test may process a command line of its own
    return action();
}

} // namespace qelappsupport::commandline
