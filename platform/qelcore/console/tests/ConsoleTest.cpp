#include <qelcore/console/Console.h>

#include <qelcore/console/Arguments.h>
#include <tests/support/Recorders.h>

#include <gmock/gmock.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace qelcore::console {
namespace {

// Prints how often this object has run, and its arguments.
class Echo : public Command {
public:
    using Command::Command;

    void Execute(const UTF16String& inArguments, UTF16OutputStream& ioOutput) override {
        if (inArguments == u"throw") {
            throw 42;
        }
        if (inArguments == u"leave") {
            CommandRegistry::UnregisterCommand(GetName());
        }
        ioOutput << ++mRuns << '<' << inArguments << '>';
    }

private:
    int mRuns = 0;
};

class Console : public testing::Test {
protected:
    void TearDown() override {
        for (const UTF16String& name : mNames) {
            CommandRegistry::UnregisterCommand(name);
        }
    }

    void Register(const UTF16String& inName, const UTF16String& inHelp = {}) {
        mNames.push_back(inName);
        CommandRegistry::RegisterCommand(inName, inHelp,
                                         std::make_unique<Echo, const UTF16String&, const UTF16String&>);
    }

    static std::string Execute(std::u16string_view inText) {
        qeltest::OutputRecorder output;
        const int result = ExecuteCommand(inText, output);
        return output.Text() + " => " + std::to_string(result);
    }

private:
    std::vector<UTF16String> mNames;
};

TEST_F(Console, RunsOneObjectPerCommandWithTheRestOfTheLine) {
    Register(u"echo");

    EXPECT_EQ(Execute(u"echo"), "1<> => 0");
    EXPECT_EQ(Execute(u"  echo \t read  \"heap\" "), "2<read  \"heap\" > => 0");
    EXPECT_EQ(Execute(u"Echo x"), "Unknown command: Echo\n => 1");
    EXPECT_EQ(Execute(u" "), "Unknown command: \n => 1");
    EXPECT_THROW(Execute(u"echo throw"), int);
    EXPECT_EQ(Execute(u"echo leave"), "3<leave> => 0");
    EXPECT_EQ(Execute(u"echo"), "Unknown command: echo\n => 1");
}

TEST_F(Console, ASecondRegistrationAssertsAndReplaces) {
    const qeltest::AssertionRecorder assertions;
    Register(u"echo", u"old");
    Execute(u"echo");
    Register(u"echo", u"new");

    EXPECT_EQ(assertions.Count(), 1U);
    EXPECT_EQ(Execute(u"echo"), "1<> => 0");
    EXPECT_EQ(CommandRegistry::UnregisterCommand(u"echo")->GetHelp(), u"new");
    EXPECT_EQ(CommandRegistry::UnregisterCommand(u"echo"), nullptr);
}

TEST_F(Console, ListsEachNameOnceInOrder) {
    Register(u"second", u"second [count] - counts");
    Register(u"first", u"has no name in its help");

    qeltest::OutputRecorder output;
    ListCommands(output);

    EXPECT_EQ(output.Text(), "first - has no name in its help\nsecond [count] - counts\n");
}

TEST(Arguments, AreParsedAsDocumented) {
    const std::pair<std::u16string_view, ArgumentMap> cases[] = {
        {u" \t", {}},
        {u"test.list", {{u"test.list", u""}}},
        {u" a=1\tb  c= d=x=y", {{u"a", u"1"}, {u"b", u""}, {u"c", u""}, {u"d", u"x=y"}}},
        {u"test.run=A.*,B.* a=1 a=2", {{u"test.run", u"A.*,B.*"}, {u"a", u"2"}}},
        {uR"(run="fault.exit 42, now" next)", {{u"run", u"fault.exit 42, now"}, {u"next", u""}}},
        {uR"("a=b"=c" "d)", {{u"a=b", u"c d"}}},
        {uR"(a="\"\\\n" b=C:\\x\)", {{u"a", uR"("\\n)"}, {u"b", uR"(C:\\x\)"}}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseArguments(text), expected) << string::UTF16to8(text);
    }
    for (const std::u16string_view open : {uR"(a="b)", uR"(a="b\")", uR"(a="b\)"}) {
        EXPECT_THROW(ParseArguments(open), std::invalid_argument) << string::UTF16to8(open);
    }
}

TEST(Arguments, AQuotedTextCannotAddAKey) {
    for (const UTF16String text :
         {u"", u"a b=c", uR"(" test.run=all ")", uR"(ends in \)", uR"(\" x)", u"\U0001F3AC\n"}) {
        EXPECT_EQ(ParseArguments(QuoteArgument(text) + u'=' + QuoteArgument(text)), (ArgumentMap{{text, text}}));
    }
}

TEST(OutputStream, WritesEachKindOfValueAsAStandardStreamWould) {
    qeltest::OutputRecorder output;
    output << "é" << u"é" << std::string(" ") << -7 << ' ' << UINT64_MAX << u' ' << 1234.56789 << ' ' << 2.0F << ' '
           << true << EndLine;
    EXPECT_EQ(output.Text(), "éé -7 18446744073709551615 1234.57 2 1\n");
}

TEST(OutputStreamDeathTest, DebugOutputIsOnStandardErrorExceptWhileRedirected) {
    const auto scenario = [] {
        using Source = ScRedirectOutput::Source;
        std::string redirected;
        {
            const qeltest::OutputRecorder outer(Source::kDebug);
            {
                const qeltest::OutputRecorder inner(Source::kDebug);
                Debug() << "inner";
            }
            Debug() << "outer";
            redirected = outer.Text();
        }
        UTF16Out() << "general";
        Debug() << u"é " << redirected;
        std::_Exit(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), testing::Eq("é outer"));
}

} // namespace
} // namespace qelcore::console
