#include <qelappsupport/commandline/CommandLineSingleton.h>

#include <qelappsupport/commandline/CommandLineParser.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Application.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/console/Console.h>
#include <tests/support/Recorders.h>

#include <gmock/gmock.h>

namespace qelappsupport::commandline {
namespace {

namespace console = qelcore::console;
using qelcore::UTF16String;
using testing::Contains;
using testing::HasSubstr;
using Texts = std::vector<std::string>;

// Notes the value of the key "key" when it is called, and its own destruction.
class NotingHandler final : public ICommandLineHandler {
public:
    NotingHandler(std::string inName, Texts& ioNotes) : mName(std::move(inName)), mNotes(ioNotes) {}
    ~NotingHandler() override { mNotes.push_back("~" + mName); }

    void EvaluateMatch(ICommandLineState* inState) override {
        mNotes.push_back(mName + ":" + inState->GetValueForArgument("key").ToString());
    }

private:
    std::string mName;
    Texts& mNotes;
};

TEST(CommandLineParserTest, HoldsTheKeysOfTheLatestText) {
    CommandLineParser parser;
    parser.Parse("test.list");
    EXPECT_EQ(parser.GetValueForArgument("test.list"), "");
    EXPECT_FALSE(parser.KeyExists("Test.List"));

    parser.Parse("test.run=Größe");
    EXPECT_TRUE(parser.KeyExists("test.run"));
    EXPECT_EQ(parser.GetValueForArgument("test.run"), "Größe");
    EXPECT_THROW(parser.GetValueForArgument("test.list"), std::out_of_range);
}

TEST(CommandLineSingletonTest, HandlersRunOldestFirstAndGoNewestFirst) {
    Texts notes;
    {
        CommandLineSingleton commandLine;
        commandLine.RegisterCommand(new NotingHandler("one", notes));
        commandLine.RegisterCommand(new NotingHandler("two", notes));

        const char* const arguments[] = {"host", "key=a", "b"};
        commandLine.SetCommandLineArguments(3, arguments);
        EXPECT_TRUE(commandLine.ProcessCommandLine());
        commandLine.SetCommandLineArguments(1, arguments);
        EXPECT_TRUE(commandLine.ProcessCommandLine());
    }
    EXPECT_EQ(notes, (Texts{"one:ab", "two:ab", "~two", "~one"}));
}

TEST(CommandLineSingletonTest, BadTextMattersOnlyWhenThereIsAHandler) {
    Texts notes;
    CommandLineSingleton commandLine;
    commandLine.SetCommandLineArguments("key=\"open");
    EXPECT_TRUE(commandLine.ProcessCommandLine());

    commandLine.RegisterCommand(new NotingHandler("one", notes));
    EXPECT_THAT([&] { commandLine.ProcessCommandLine(); },
                testing::ThrowsMessage<std::runtime_error>("Failed to parse command line arguments"));
    EXPECT_EQ(notes, Texts{});
}

// Writes "<name>(<arguments>)", and fails if the arguments are "bad".
class EchoCommand final : public console::Command {
public:
    using Command::Command;

    void Execute(const UTF16String& inArguments, qelcore::UTF16OutputStream& ioOutput) override {
        ioOutput << GetName() << '(' << inArguments << ')';
    }

    int ExecuteForResult(const UTF16String& inArguments, qelcore::UTF16OutputStream& ioOutput) override {
        Execute(inArguments, ioOutput);
        return inArguments == u"bad" ? 1 : 0;
    }
};

constexpr char kCommandDone[] = "Command has completed.";
constexpr char kCommandsListed[] = "Command list is ready in debug output.";
constexpr char kTestsDone[] = "Test execution is complete, results in debug output.";
constexpr char kTestsListed[] = "Test list is available in debug output.";

struct Launch {
    const char* mName;
    const char* mCommandLine;
    Texts mNotices;
    testing::Matcher<std::string> mDebug = "";
    std::string mOut;
    bool mFails = false;
};

// Each case starts an application, and so needs a process of its own.
class StandardHandlersTest : public testing::TestWithParam<Launch> {};

TEST_P(StandardHandlersTest, ActOnceTheEventLoopRuns) {
    for (const auto* name : {u"echo", u"test.run", u"test.list"}) {
        console::CommandRegistry::RegisterCommand(
            name, u"echoes", std::make_unique<EchoCommand, const UTF16String&, const UTF16String&>);
    }
    CommandLineSingleton::GetInstance().SetCommandLineArguments(GetParam().mCommandLine);
    qelcore::config::Application application;

    qeltest::OutputRecorder debug(qeltest::OutputRecorder::Source::kDebug);
    qeltest::OutputRecorder out(qeltest::OutputRecorder::Source::kUTF16Out);
    const qeltest::AssertionRecorder notices;
    application.EnterEventLoop();
    SetState(qelcore::appstatemanager::AppState::kActivated);

    EXPECT_THAT(debug.Text(), GetParam().mDebug);
    EXPECT_EQ(out.Text(), GetParam().mOut);
    EXPECT_EQ(notices.Messages(), GetParam().mNotices);
    EXPECT_THAT(qelcore::config::GetFailedInitializers(),
                Contains("qelappsupport::commandline::unittestrunner").Times(GetParam().mFails ? 1 : 0));
}

const Launch kLaunches[] = {
    {"OtherKeys", "other=1 test.run console.run", {}},
    {"RunBeatsList",
     R"(console.list console.run="echo a b")",
     {kCommandDone},
     "Running Command: echo a becho(a b)Command completed."},
    {"EmptyRunLists", "console.run= console.list", {kCommandsListed}, HasSubstr("echoes")},
    {"EmptyTestRunLists", "test.run= test.list", {kTestsListed}, "test.list()"},
    {"AllInAnyCase", R"(test.list test.run=" aLL ")", {kTestsDone}, "", "test.run()"},
    {"Commas", R"(test.run=",One,, Two.* ,")", {kTestsDone}, "", "test.run()test.run(One)test.run(Two.*)"},
    {"FailureRunsTheRest", "test.run=bad,good", {kTestsDone}, testing::_, "test.run(bad)test.run(good)", true},
    {"CommandBeforeTests",
     "test.list console.run=echo",
     {kCommandDone, kTestsListed},
     "Running Command: echoecho()Command completed.test.list()"},
};

INSTANTIATE_TEST_SUITE_P(, StandardHandlersTest, testing::ValuesIn(kLaunches),
                         [](const auto& inInfo) { return inInfo.param.mName; });

} // namespace
} // namespace qelappsupport::commandline
