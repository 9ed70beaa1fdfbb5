// The console commands "test.run" and "test.list", which exist from the moment this library is loaded.

#include <qelcore/console/Console.h>
#include <qelcore/string/String.h>
#include <utest/src/Runner.h>

#include <memory>

namespace utest {
namespace {

using qelcore::UTF16OutputStream;
using qelcore::UTF16String;

class RunnerCommand final : public qelcore::console::Command {
public:
    using Action = bool (*)(std::string_view inFilter, UTF16OutputStream& ioOutput);

    RunnerCommand(const UTF16String& inName, const UTF16String& inHelp, Action inAction)
        : Command(inName, inHelp), mAction(inAction) {}

    void Execute(const UTF16String& inArguments, UTF16OutputStream& ioOutput) override {
        ExecuteForResult(inArguments, ioOutput);
    }

    int ExecuteForResult(const UTF16String& inArguments, UTF16OutputStream& ioOutput) override {
        return mAction(qelcore::string::Trim(qelcore::string::UTF16to8(inArguments)), ioOutput) ? 0 : 1;
    }

private:
    Action mAction;
};

void Register(const UTF16String& inName, const UTF16String& inHelpSuffix, RunnerCommand::Action inAction) {
    qelcore::console::CommandRegistry::RegisterCommand(
        inName, inName + inHelpSuffix, [inAction](const UTF16String& inCommandName, const UTF16String& inHelp) {
            return std::make_unique<RunnerCommand>(inCommandName, inHelp, inAction);
        });
}

[[maybe_unused]] const bool sRegistered = [] {
    Register(u"test.run", u" [filter] - runs every self-test, or those that the filter selects", RunTests);
    Register(u"test.list", u" - lists the self-tests",
             [](std::string_view, UTF16OutputStream& ioOutput) { return ListTests(ioOutput); });
    return true;
}();

} // namespace
} // namespace utest
