// What the self-tests that ship leave out: messages, assertions, files, other processes and the console.
#include <qelappsupport/analytics/ZRMEvent.h>

#include <qelappsupport/analytics/ZRMConsole.h>
#include <qelappsupport/analytics/ZRMEventStatus.h>
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/filesupport/File.h>
#include <tests/support/ChildProcess.h>
#include <tests/support/Files.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <gmock/gmock.h>
#include <sys/utsname.h>

#include <ctime>
#include <future>
#include <latch>
#include <limits>
#include <list>
#include <locale>
#include <set>

namespace qelappsupport::analytics {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using namespace testing;
using enum ZRMDataPrivacy;
using enum ZRMProverbialBit;

// A taxonomy that keeps the rules: two or more bytes in each part, and no capitals in the last
// two.
ZRMEvent MakeEvent() {
    return {"FLOW", "Sub", "type", "subtype"};
}

// The message of the format error that the call throws.
std::string RefusalOf(const std::function<void()>& inCall) {
    // Only the format error is turned into text. Any other exception goes through and fails the
    // test.
    try {
        inCall();
        return "accepted";
    } catch (const zrm_incorrect_format_error& error) {
        return error.what();
    }
}

ZRMEvent::DataMap Metadata(ZRMProverbialBit inBit = kUseAutomaticLabelling) {
    ZRMEvent::DataMap data;
    ZRMEvent::AddCommonMetadata(data, inBit, nullptr);
    return data;
}

TEST(ZRMEvent, NamesTheFirstRuleThatATaxonomyBreaks) {
    // Builds the text of the failed condition as the library words it, with the argument's name in
    // both places.
    const auto notLowerCase = [](const std::string& inName) {
        const std::string converted = "qelcore::string::StdToUTF16String(" + inName + ")";
        return "qelcore::string::LowerCase(" + converted + ") == " + converted;
    };
    // The order of the checks shows in rows that break several rules. An empty workflow beside a
    // null subtype is reported for the null, and a capital in the type beside a subtype of one
    // letter is reported for the length. Lengths are in bytes. Malformed UTF-8 is accepted, but
    // does not hide a capital that follows it.
    const std::pair<std::array<const char*, 4>, std::string> cases[] = {
        {{nullptr, nullptr, "aa", "aa"}, "inWorkflowP != NULL"},
        {{"AA", nullptr, "aa", "aa"}, "inSubcategoryP != NULL"},
        {{"AA", "AA", nullptr, "aa"}, "inTypeP != NULL"},
        {{"", "AA", "aa", nullptr}, "inSubtypeP != NULL"},
        {{"A", "AA", "aa", "aa"}, "strlen(inWorkflowP) > 1"},
        {{"AA", "A", "aa", "aa"}, "strlen(inSubcategoryP) > 1"},
        {{"AA", "AA", "a", "aa"}, "strlen(inTypeP) > 1"},
        {{"AA", "AA", "AA", "a"}, "strlen(inSubtypeP) > 1"},
        {{"AA", "AA", "aZ", "AA"}, notLowerCase("inTypeP")},
        {{"AA", "AA", "aa", "École"}, notLowerCase("inSubtypeP")},
        {{"AA", "AA", "aa", "\xC3Z"}, notLowerCase("inSubtypeP")},
        {{"AA", "AA", "1 _-", "école"}, "accepted"},
        {{"\xFF\xFE", "\xC3\xC3", "\xED\xA0\x80", "a\xF0\x9F"}, "accepted"},
    };
    for (const auto& [texts, refusal] : cases) {
        EXPECT_EQ(RefusalOf([&, &t = texts] { ZRMEvent(t[0], t[1], t[2], t[3]); }), refusal);
    }
}

TEST(ZRMEvent, ARefusedFieldChangesNothing) {
    constexpr const char* kBadScope = "ZRMIsLowerSnakeCase(scope)";
    constexpr const char* kBadKey = "ZRMIsLowerSnakeCaseWithPeriod(key)";
    // The scope is judged before the key, so the row with two nulls names the scope. A period is
    // allowed in a key but not in a scope, and "._1" shows that a period alone does not make a key
    // good.
    const std::array<const char*, 3> cases[] = {
        {nullptr, nullptr, kBadScope}, {"", "key", kBadScope},  {"a.b", "key", kBadScope}, {"q\xE9l", "key", kBadScope},
        {"qel", nullptr, kBadKey},     {"qel", "._1", kBadKey}, {"qel", "a-b", kBadKey},
    };
    ZRMEvent event = MakeEvent();
    // A copy of the fields, compared whole at the end, so that a refused call that had stored
    // something first would be noticed.
    const ZRMEvent::DataMap before = event.GetData();
    for (const auto& row : cases) {
        EXPECT_EQ(RefusalOf([&] { event.AddZRMData(row[0], row[1], 1); }), row[2]);
    }
    EXPECT_EQ(RefusalOf([&] { event.AddValue(static_cast<const char*>(nullptr), kNotObfuscated); }), "inValue != NULL");
    EXPECT_EQ(RefusalOf([&] { event.AddOrvikID(""); }),
              R"(inValue.find(qelcore::StdString("@")) != qelcore::StdString::npos)");
    EXPECT_EQ(event.GetData(), before);
}

TEST(ZRMEvent, TheFacadeTurnsABadTaxonomyIntoAnAssertion) {
    const qeltest::AssertionRecorder assertions;
    // The capital in "Type" makes the event's constructor throw. The facade must not let that
    // reach its caller.
    ZRMUsageLogger::LogEvent("FLOW", "Sub", "Type", "subtype");
    EXPECT_THAT(assertions.Messages(), ElementsAre("Exception Caught in ZRMUsageLogger::LogEvent(helper)"));
}

// In a TZ text the sign counts westwards, so "+03:30" is the zone that events write as -0330.
TEST(ZRMEvent, StartsWithItsOwnGuidAndTheLocalTime) {
    ::setenv("TZ", "TST+03:30", 1);
    ::tzset();
    // Rounded down to milliseconds because the event's text has no more. Otherwise the time read
    // back could seem to lie before the event was made.
    const auto now = [] { return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()); };

    // Until a later second than the first event's, whose text must not be used again.
    std::set<std::string> guids;
    std::set<std::time_t> seconds;
    ASSERT_TRUE(qeltest::WaitUntil([&] {
        const auto before = now();
        const ZRMEvent event = MakeEvent();
        const std::string start(event.GetField("event.dts_start"));
        EXPECT_THAT(start, MatchesRegex(R"([0-9-]{10}T[0-9:]{8}\.[0-9]{3}-0330)"));
        EXPECT_TRUE(guids.emplace(event.GetField("event.guid")).second);
        EXPECT_THAT(event.GetData(), SizeIs(6));

        std::tm local{};
        // strptime stops behind the period and returns the rest, such as "123-0330", from which
        // stoi takes 123 and stops at the sign.
        const int milliseconds = std::stoi(::strptime(start.c_str(), "%FT%T.", &local));
        const std::time_t second = std::mktime(&local);
        const auto time = std::chrono::system_clock::from_time_t(second) + std::chrono::milliseconds(milliseconds);
        EXPECT_TRUE(before <= time && time <= now()) << start;
        seconds.insert(second);
        // A failed check ends the wait at once, instead of repeating the failure until the time
        // runs out.
        return seconds.size() > 1 || HasFailure();
    }));
}

TEST(ZRMEvent, TheFirstValueOfAKeyWins) {
    const qeltest::AssertionRecorder assertions;
    ZRMEvent event = MakeEvent();
    event.AddZRMData("qel", "twice", "first");
    event.AddZRMData("qel", "twice", "second");
    event.AddZRMData("qel", "both", "private", kUGCPIIObfuscated);
    event.AddZRMData("qel", "both", "public");
    event.AddValue(1, kNotObfuscated);
    event.AddValue(2, kNotObfuscated);
    event.AddValueNone();
    // This publishes the private fields. "qel.both" has a public value too, which must stand and
    // not give way to the hash of "private".
    event.AddHashedUserID(nullptr);

    EXPECT_THAT(event.GetData(),
                IsSupersetOf({Pair("qel.twice", "first"), Pair("qel.both", "public"), Pair("event.value", "1")}));
    EXPECT_THAT(assertions.Expressions(),
                ElementsAre(StartsWith("m_data."), StartsWith("m_privatedata."), StartsWith("m_data.")));
    EXPECT_THAT(assertions.Messages(), Each("Attempting to add data with already existing key"));
}

TEST(ZRMEvent, GoesOnAfterAnAssertion) {
    const qeltest::AssertionRecorder assertions;
    ZRMEvent event = MakeEvent();
    event.AddZRMData("qel", "private", "", kUGCPIIObfuscated);
    // "qel.private" is not among the public fields yet, so its removal asserts, but "event.guid"
    // from the same list is still removed. The private field itself is untouched and comes out
    // when AddHashedUserID publishes it.
    event.RemoveData({"qel.private", "event.guid"});
    event.AddSessionID("");
    event.AddServiceLevel("");
    event.AddHashedUserID(nullptr);

    EXPECT_FALSE(event.GetData().contains("event.guid"));
    EXPECT_THAT(event.GetData(), IsSupersetOf({Pair("qel.private", ""), Pair("event.session_guid", ""),
                                               Pair("user.service_level", "")}));
    EXPECT_THAT(assertions.Expressions(),
                ElementsAre("numElementsErased > 0", "!inSessionID.empty()", "!inServiceLevel.empty()"));
}

TEST(ZRMEvent, FormatsValuesAlikeInEveryLocale) {
    // In this locale a stream would write 1234567.5 as "1.234.567,5". The "\3" is a byte of value
    // three, the size of a group, and not the digit.
    struct Continental : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale takes ownership of the facet, so nothing here deletes it.
    std::locale::global(std::locale(std::locale(), new Continental));

    EXPECT_EQ(ToZRMFieldText(1234567.5), "1234567.5");
    EXPECT_EQ(ToZRMFieldText(3.0F), "3");
    // The nearest float to 1e15 is 999999986991104, which twelve digits show as 9.99999986991e+14.
    // A double gets seventeen, as the next line shows.
    EXPECT_EQ(ToZRMFieldText(1e15F), "9.99999986991e+14");
    EXPECT_EQ(ToZRMFieldText(std::numeric_limits<double>::lowest()), "-1.7976931348623157e+308");
    EXPECT_EQ(ToZRMFieldText(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    // The suffix keeps all eight characters in the string, so it is the conversion that stops at
    // the zero byte and not the literal.
    EXPECT_EQ(ToZRMFieldText("cut\0here"s), "cut");
}

TEST(CommonMetadata, DescribesThisMachineAndFollowsTheSettings) {
    using namespace qelcore::config;
    kBaseQAVCode.Set("ABC");
    kClientVersion.Set("3.1");
    kClientBuildNumber.Set("27");
    kApplicationLanguage.Set("zh_Hant_TW");
    kAutomation.Set("true");
    utsname kernel{};
    ::uname(&kernel);

    EXPECT_THAT(Metadata(kIfStableRelease),
                UnorderedElementsAre(
                    Pair("event.category", "DESKTOP"), Pair("source.name", "ABC"), Pair("source.version", "3.1.0.27"),
                    Pair("source.platform", kernel.machine == "aarch64"s ? "Linux-ARM:64" : "Linux-x86:64"),
                    Pair("event.language", "zh-Hant_TW"), Pair("event.build", "release+automation"),
                    Pair("source.os_version", MatchesRegex("[^\"=\n]+")), Pair("source.device", Not("")),
                    Pair("event.device_guid", SizeIs(36))));
    {
        // The setting goes back at the end of the block. The check after it shows that the version
        // is worked out anew for each event and not kept from the first.
        const ScopedSetting version(kClientVersion, "4.0.1");
        EXPECT_EQ(Metadata()["source.version"], "4.0.1.27");
    }
    EXPECT_EQ(Metadata()["source.version"], "3.1.0.27");

    kBetaPrime.Set("true");
    // With kBetaPrime set, the prerelease bit gives the same build as the stable bit gave without
    // it.
    EXPECT_EQ(Metadata(kIfStablePrerelease)["event.build"], "release+automation");

    // A field that the caller has already filled in is kept.
    ZRMEvent::DataMap own{{"source.name", "mine"}};
    ZRMEvent::AddCommonMetadata(own, kIfStableRelease, nullptr);
    EXPECT_EQ(own["source.name"], "mine");

    kClientVersion.Set("4");
    EXPECT_EQ(RefusalOf([] { Metadata(); }), "firstDot != std::string::npos");
    kBetaPrime.Set("false");
    kBaseQAVCode.Set("AB");
    // The version is still "4" here, so this refusal also shows that the code's length is checked
    // before the version.
    EXPECT_EQ(RefusalOf([] { Metadata(); }), "globalsP->GetQAVCodeMaybeBeta().length() >= 3");
}

class MachineFiles : public Test {
protected:
    // Has to stay ahead of the two files below, whose paths are built from it when the fixture is
    // made.
    const fs::path mFolder = qelcore::filesupport::Dir::GlobalPrefDir().Path() / qelcore::config::kCompanyName.Get();
    const fs::path mIDFile = mFolder / "qelAnalyticsID.dat";
    const fs::path mSaltFile = mFolder / "qelAnalyticsPS.dat";
    qeltest::AssertionRecorder mAssertions;
};

TEST_F(MachineFiles, ProcessesThatStartTogetherAgreeWithEachOtherAndWithALaterOne) {
    // Starts from no files, from empty ones and from 36 zero bytes. The same content goes into
    // both files, so the later check that they differ fails if neither was replaced.
    for (const auto& content : {std::optional<std::string>(), {""}, {std::string(36, '\0')}}) {
        fs::remove_all(mFolder);
        if (content) {
            qeltest::WriteFile(mIDFile, *content);
            qeltest::WriteFile(mSaltFile, *content);
        }

        // A list, because it does not move its elements as it grows.
        std::list<qeltest::ChildProcess> children;
        while (children.size() < 8) {
            children.emplace_back(qeltest::ProgramPath("analytics_machine_reporter"));
        }
        // All eight must be ready before any of them is told to go on. With one loop for both
        // steps they would run one after the other and hardly meet.
        for (auto& child : children) {
            ASSERT_TRUE(child.WaitForOutput("ready"));
        }
        for (const auto& child : children) {
            child.Send("\n");
        }
        std::vector<std::string> reports;
        for (auto& child : children) {
            reports.push_back(child.Wait().mOut);
        }

        // Runs when the others have finished, so it can only agree with them by reading what they
        // left in the files.
        const std::string later = qeltest::RunProgram("analytics_machine_reporter").mOut;
        EXPECT_THAT(later, MatchesRegex("ready\n" + qeltest::ReadFile(mIDFile) + " [0-9A-F]{64}\n"));
        EXPECT_THAT(reports, Each(later));
        EXPECT_NE(qeltest::ReadFile(mIDFile), qeltest::ReadFile(mSaltFile));
        EXPECT_EQ(fs::status(mSaltFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        // Just the ID and the salt may remain, with no temporary file or lock beside them.
        EXPECT_EQ(std::distance(fs::directory_iterator(mFolder), {}), 2);
    }
}

TEST_F(MachineFiles, ThreadsThatStartTogetherAgree) {
    std::latch start(8);
    std::array<std::future<std::string>, 8> answers;
    for (auto& answer : answers) {
        // The launch policy matters: a deferred call would start only in get(), and the first
        // would wait at the latch for seven others that never come.
        answer = std::async(std::launch::async, [&] {
            start.arrive_and_wait();
            return Metadata()["event.device_guid"];
        });
    }
    for (auto& answer : answers) {
        const std::string id = answer.get();
        EXPECT_EQ(id, qeltest::ReadFile(mIDFile));
    }
}

TEST_F(MachineFiles, AFileThatCannotBeReadIsLeftAloneAndTriedAgain) {
    // Not even root can read a link to itself, though anybody could replace it.
    fs::create_directories(mFolder);
    // Reading such a link fails, but renaming a new file over it would succeed. That is why the
    // test looks afterwards whether the link is still there.
    fs::create_symlink(mIDFile, mIDFile);
    EXPECT_FALSE(Metadata().contains("event.device_guid"));
    EXPECT_TRUE(fs::is_symlink(mIDFile));
    EXPECT_THAT(mAssertions.Messages(), ElementsAre(StartsWith("Exception reading file qelAnalyticsID.dat: "), ""));

    fs::remove(mIDFile);
    qeltest::WriteFile(mIDFile, "no GUID");
    // The failed reading was not remembered, so the file is tried again. Its text is taken as it
    // stands, even without the form of a GUID. Once read, it holds for the rest of the process,
    // and the later change to the file has no effect.
    EXPECT_EQ(Metadata()["event.device_guid"], "no GUID");

    qeltest::WriteFile(mIDFile, "too late");
    EXPECT_EQ(Metadata()["event.device_guid"], "no GUID");
}

TEST_F(MachineFiles, NothingIsHashedWithASaltThatCouldNotBeSaved) {
    fs::create_directories(mFolder.parent_path());
    // The folder's name now leads to a place that does not exist, so the salt can be neither read
    // nor written. An event must then refuse to hash, since a salt that is lost would give other
    // hashes next time.
    fs::create_symlink("nowhere/at/all", mFolder);
    EXPECT_EQ(RefusalOf([] { MakeEvent().AddHashedUserID(nullptr); }), "!salt.empty()");
    EXPECT_THAT(mAssertions.Messages(), ElementsAre(StartsWith("Exception writing file qelAnalyticsPS.dat: ")));

    fs::remove(mFolder);
    // Works as soon as the obstacle is gone, because the failure is not kept.
    EXPECT_EQ(RefusalOf([] { MakeEvent().AddHashedUserID(nullptr); }), "accepted");
}

TEST_F(MachineFiles, APrivateValueIsPublishedAsTheHashOfValueSaltAndAccount) {
    qeltest::WriteFile(mSaltFile, "pepper");
    // The value is private when it is added and reaches GetData() only through AddHashedUserID, so
    // the two calls must stay in this order. No account is passed as a null pointer, which is not
    // the same as an empty account.
    const auto publish = [](const std::string& inValue, std::optional<std::string> inAccount) {
        ZRMEvent event = MakeEvent();
        event.AddValue(inValue, kUGCPIIObfuscated);
        event.AddHashedUserID(inAccount ? &*inAccount : nullptr);
        return event.GetData().at("event.value");
    };

    // From sha256sum, of "holiday.movpepper" and "holiday.movpepperme@OrvikID".
    EXPECT_EQ(publish("holiday.mov", std::nullopt), "5C7A61BBC65808E9FBC7CAC3FD2BBEF875EFFA489613B63EBF8CC7A81A346CFC");
    EXPECT_EQ(publish("holiday.mov", "me@OrvikID"), "FF5C1E31F73B1EF8DF8B4D1CC8C1D23C741E3C64803B49B0AC5BE3CDBE64AE0C");
    EXPECT_EQ(publish("", ""), "");
    EXPECT_EQ(RefusalOf([&] { publish("holiday.mov", ""); }), "inOrvikIDP0 && !inOrvikIDP0->empty()");
}

class EventConsole : public Test {
protected:
    // Runs after the members have been set up, so mHeading is already made from the event's start
    // time. The fields cover one the sender added, one that is also stamped, one whose scope
    // merely begins like "source", and a private one.
    EventConsole() {
        kDictionaryDocumentationLink.Set("LINK");
        mEvent.AddZRMData("qel", "count", 3);
        mEvent.AddZRMData("source", "name", "ABC");
        mEvent.AddZRMData("sourcefile", "name", "\xFF");
        mEvent.AddZRMData("content", "title", "holiday.mov", kUGCPIIObfuscated);
    }

    std::vector<std::string> Print(const ValidationResults& inResults, ZRMConsoleDetail inDetail) const {
        const qeltest::TraceRecorder trace("zrm.analytics", 1);
        // Hands over a copy, so the same event can be printed again. Nothing may be written before
        // the main thread is pumped, which the count of 0 checks.
        SendToConsole(ZRMEvent(mEvent), {inResults}, inDetail);
        EXPECT_EQ(trace.Count(), 0U);
        qeltest::PumpMainThread();
        return trace.Lines();
    }

    std::string Line(const std::string& inKey) const {
        return "\t" + inKey + " : " + mEvent.GetData().at(inKey) + "\n";
    }

    ZRMEvent mEvent = MakeEvent();
    // Must be declared after mEvent, from which it reads the start time.
    const std::string mHeading = "FLOW|Sub|type|subtype\t" + mEvent.GetData().at("event.dts_start") + "\n";
};

TEST_F(EventConsole, PrintsThePublicFieldsThatTheDetailLevelAsksFor) {
    const ValidationResults approved{.mRouting = Routing::GLOBAL_APPROVED};
    EXPECT_THAT(
        Print(approved, ZRMConsoleDetail::kMostDetails),
        ElementsAre(mHeading, Line("event.guid"), Line("qel.count"), Line("source.name"), Line("sourcefile.name")));
    // Ten lines are the heading and nine public fields: six that a new event has and three from
    // the fixture. The private title is not among them, as nothing has hashed it yet.
    EXPECT_THAT(Print(approved, ZRMConsoleDetail::kAllDetails),
                AllOf(SizeIs(10), Contains(Line("event.dts_start")), Each(Not(HasSubstr("holiday")))));

    // As long as the notice about the routing, so that the box closes evenly. Inside it
    // "source.name" is left out but "sourcefile.name" is not: the console goes by the whole key
    // and not by its beginning.
    const std::string frame = std::string(51, '*') + "\n";
    EXPECT_THAT(Print({.mRouting = Routing::LOCAL}, ZRMConsoleDetail::kUserAddedData),
                ElementsAre(frame, "*  Routing is LOCAL. No data being sent to Orvik. *\n", "* " + mHeading,
                            "* \tqel.count : 3\n", "* " + Line("sourcefile.name"), frame));
}

TEST_F(EventConsole, ShowsAPrivateValueOnlyAsItsHash) {
    mEvent.AddHashedUserID(nullptr);
    // Covers both ways of printing: without routing the fields appear in the report of the
    // violation, otherwise in the normal list.
    for (const Routing routing : {Routing::NO_ROUTING, Routing::GLOBAL_APPROVED}) {
        EXPECT_THAT(Print({.mRouting = routing}, ZRMConsoleDetail::kAllDetails),
                    AllOf(Contains(ContainsRegex("content.title : [0-9A-F]{64}\n")), Each(Not(HasSubstr("holiday")))));
    }
}

TEST_F(EventConsole, PrintsOnlyTheViolationOfAnInvalidEvent) {
    // The whole report is one entry in the trace with line breaks inside, which is why each case
    // expects a single element.
    const auto block = [](const std::string& inFirstLine, const std::vector<std::string>& inDetails) {
        std::string text = "\nDICTERROR: \n" + inFirstLine + "\nDICTERROR: See LINK\nDICTERROR: eventPath: PATH";
        for (const std::string& line : inDetails) {
            text += "\nDICTERROR: " + line;
        }
        return text + "\nDICTERROR: \n";
    };
    const std::string mismatch = "Mismatch in data elements between Data Dictionary and C++";
    // Without a routing the report lists the event's public fields, but not its stamped GUID or
    // start time. With one it compares keys, and prints both headings even when one has nothing
    // under it. The last two cases differ only in the side that has the fault.
    const std::pair<ValidationResults, std::string> cases[] = {
        {{"PATH", Routing::NO_ROUTING},
         block("Missing dictionary rule or routing == NOT_IMPLEMENTED",
               {"Custom Metadata:", "\tqel.count : 3", "\tsource.name : ABC", "\tsourcefile.name : \xFF"})},
        {{"PATH", Routing::LOCAL, {"a.b", "c.d"}, {}},
         block(mismatch, {"Missing Required Data:", "\ta.b", "\tc.d", "Unexpected Extra Data:"})},
        {{"PATH", Routing::GLOBAL_APPROVED, {}, {"e.f"}},
         block(mismatch, {"Missing Required Data:", "Unexpected Extra Data:", "\te.f"})},
    };
    for (const auto& [results, text] : cases) {
        EXPECT_THAT(Print(results, ZRMConsoleDetail::kAllDetails), ElementsAre(text));
    }
}

// The assertion about an event without a rule says where to read about dictionaries, also when the host names no page.
TEST(DictionaryViolation, NamesTheLibrarysPageUnlessTheHostGivesItsOwn) {
    // The default has to be looked at first, because the link stays set once the host has given
    // one.
    const ZRMEvent event = MakeEvent();
    const ValidationResults unruled{"PATH", Routing::NO_ROUTING};
    EXPECT_THAT(GetDictionaryViolationDescription(event, unruled),
                HasSubstr("\nSee qelappsupport's docs/dictionaries.md\neventPath: PATH\n"));
    kDictionaryDocumentationLink.Set("https://wiki.example/dictionaries");
    EXPECT_THAT(GetDictionaryViolationDescription(event, unruled),
                HasSubstr("\nSee https://wiki.example/dictionaries\neventPath: PATH\n"));
}

} // namespace
} // namespace qelappsupport::analytics
