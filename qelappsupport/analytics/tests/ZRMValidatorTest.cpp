/*
 * Checks how ZRMValidator turns JSON taxonomies into rules and judges events and paths by them.
 * Small helpers build the JSON text, which reaches the validator either directly through Parse or
 * as files in a temporary folder. The tests then query the filled validator by event or by a path
 * of four fields joined with "|". Where assertion messages matter, the recorder is created before
 * the parse or load, so that it is there when they are raised.
 */
#include <qelappsupport/analytics/ZRMValidator.h>

#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelcore/filesupport/File.h>
#include <tests/support/Files.h>
#include <tests/support/Recorders.h>

#include <boost/any.hpp>
#include <fmt/core.h>
#include <gmock/gmock.h>

namespace qelappsupport::analytics {
namespace {

using qelcore::filesupport::Dir;
using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;
using testing::StartsWith;
using Keys = std::vector<std::string>;
using enum Routing;

// Wraps the nodes in a root that has a workflow of its own, so a test can tell whether "ROOT"
// leaks into a rule. Doubled braces are fmt's escape for literal ones.
ZRMValidator Parse(std::string_view inNodes) {
    ZRMValidator validator;
    validator.ParseTaxonomyInPlace(fmt::format(R"({{"workflow": "ROOT", "Events": [{}]}})", inNodes).c_str());
    return validator;
}

ZRMEvent Event(const char* inSubtype) {
    return ZRMEvent("TEST", "Subcat", "type", inSubtype);
}

// inMembers is raw JSON spliced in after a comma, so it must hold at least one member or the
// object would not parse.
std::string Rule(std::string_view inSubtype, std::string_view inMembers = R"("routing": "LOCAL")") {
    return fmt::format(R"({{"workflow": "TEST", "subcategory": "Subcat", "type": "type", "subtype": "{}", {}}})",
                       inSubtype, inMembers);
}

std::string Dictionary(std::string_view inNodes) {
    return fmt::format(R"({{"Events": [{}]}})", inNodes);
}

// The inner "TEST" replaces "SHADED", while subcategory and routing come down from the outer
// group. "inherits" is valid without keys, so "qel.group" stayed with its group. In "shades" the
// duplicate key collapses, and the number 7 becomes an empty key that sorts first.
TEST(ZRMValidatorTest, ALeafInheritsFromItsGroupsButNotTheirDataNorFromTheRoot) {
    qeltest::AssertionRecorder assertions;
    const ZRMValidator validator = Parse(R"(
        {"workflow": "SHADED", "subcategory": "Subcat", "routing": "LOCAL", "data": ["qel.group"], "children": [
            {"workflow": "TEST", "type": "type", "children": [
                {"subtype": "inherits"},
                {"subtype": "shades", "routing": "GLOBAL_APPROVED", "data": ["qel.own", "qel.own", 7]},
                {"subtype": "misspelt", "routing": "Local"},
                {"subtype": "blank", "type": ""}]}]},
        {"subcategory": "Subcat", "type": "type", "subtype": "orphan"})");

    EXPECT_EQ(validator.ValidateEvent(Event("inherits")).mRouting, LOCAL);
    EXPECT_TRUE(validator.ValidateEvent(Event("inherits")).IsValid());
    EXPECT_EQ(validator.ValidateEvent(Event("shades")).mRouting, GLOBAL_APPROVED);
    EXPECT_THAT(validator.ValidateEvent(Event("shades")).mMissingRequiredKeys, ElementsAre("", "qel.own"));
    EXPECT_FALSE(validator.ValidateEvent(Event("misspelt")).IsValid());
    // An empty type still overrides the inherited "type", which leaves the third field of the path
    // blank.
    EXPECT_TRUE(validator.ValidEventPath("TEST|Subcat||blank"));
    EXPECT_TRUE(validator.ValidEventPath("|Subcat|type|orphan"));
    EXPECT_FALSE(validator.ValidEventPath("TEST|Subcat|type|")) << "a group is no rule";
    EXPECT_THAT(assertions.Messages(), ElementsAre("Missing required attribute (or invalid route): routing"));
}

TEST(ZRMValidatorTest, WhatIsNoDictionaryIsEmptyAndAWrongTypeThrows) {
    qeltest::AssertionRecorder assertions;
    for (const char* text : {static_cast<const char*>(nullptr), "", "{", "[]", R"({"Data": []})"}) {
        EXPECT_NO_THROW(ZRMValidator().ParseTaxonomyInPlace(text));
    }
    // Each node is well-formed JSON with a value of the wrong type. That throws, unlike a number
    // inside a "data" list, which the test above shows is accepted.
    for (const char* node :
         {"7", R"({"children": {}})", R"({"workflow": 7})", R"({"routing": null})", R"({"data": "x"})"}) {
        EXPECT_THROW(Parse(node), boost::bad_any_cast) << node;
    }
    EXPECT_THAT(assertions.Messages(), IsEmpty());
}

TEST(ZRMValidatorTest, ComparesKeysWithTheRule) {
    const ZRMValidator validator =
        Parse(Rule("plain", R"("routing": "LOCAL", "data": ["qel.d", "qel.b"])") + "," +
              Rule("common", R"("routing": "LOCAL", "data": ["event.guid", "qel.project_id"])"));
    // Both result lists are sorted: the rule names d before b, yet b is reported first. Adding a,
    // c, d, z to a rule for b and d gives b missing and a, c, z unexpected. Keys such as
    // project_id are tolerated when the rule omits them but still required when it names them,
    // whereas event.guid is not reported missing. Without a rule, both lists stay empty.
    const struct {
        const char* mSubtype;
        Keys mAdded;
        Keys mMissing;
        Keys mUnexpected;
    } kCases[] = {
        {"plain", {"b", "d"}, {}, {}},
        {"plain", {}, {"qel.b", "qel.d"}, {}},
        {"plain", {"a", "c", "d", "z"}, {"qel.b"}, {"qel.a", "qel.c", "qel.z"}},
        {"plain", {"b", "d", "project_id", "session_sequence", "user_type"}, {}, {}},
        {"common", {"project_id"}, {}, {}},
        {"common", {}, {"qel.project_id"}, {}},
        {"no-rule", {"a"}, {}, {}},
    };
    for (const auto& [subtype, added, missing, unexpected] : kCases) {
        SCOPED_TRACE(subtype + testing::PrintToString(added));
        ZRMEvent event = Event(subtype);
        for (const std::string& key : added) {
            event.AddZRMData("qel", key.c_str(), "");
        }
        const ValidationResults results = validator.ValidateEvent(event);
        EXPECT_EQ(results.mMissingRequiredKeys, missing);
        EXPECT_EQ(results.mUnexpectedExtraKeys, unexpected);
    }
}

TEST(ZRMValidatorTest, LoadsAFolderAndTheFirstRuleForAPathWins) {
    const qeltest::TempDir folder;
    for (int i = 10; i < 27; ++i) { // Enough to be read in parallel.
        std::string text = Dictionary(Rule(std::to_string(i)));
        // Sizes are rounded per file: the eight odd numbers from 10 to 26 get 1023 bytes and count
        // 1 KB each, the 1022-byte files count 0. That makes the 8 expected below, where summing
        // the bytes first would give about 17. JSON allows the trailing spaces.
        text.resize(i % 2 ? 1023 : 1022, ' ');
        qeltest::WriteFile(folder / fmt::format("{}.ddj", i), text);
    }
    // Repeats the path of 26.ddj, whose name sorts earlier, so LOCAL must survive and one message
    // is raised.
    qeltest::WriteFile(folder / "again.ddj", Dictionary(Rule("26", R"("routing": "GLOBAL_APPROVED")")));
    qeltest::WriteFile(folder / "empty.ddj", "");
    qeltest::WriteFile(folder / "other.DDJ", Dictionary(Rule("other")));
    qeltest::WriteFile(folder / "other.ddj.bak", Dictionary(Rule("other")));

    qeltest::AssertionRecorder assertions;
    ZRMValidator validator;
    const DictionaryLoadPerformanceData figures = validator.LoadDirectory(Dir(folder.Path()));

    // 17 numbered files, again.ddj and the empty one. The extension must match in case and end the
    // name, so neither "other" file counts.
    EXPECT_EQ(figures.mNumberOfFilesLoaded, 19u);
    EXPECT_EQ(figures.mTotalSizeInKb, 8u);
    for (int i = 10; i < 27; ++i) {
        EXPECT_EQ(validator.GetRouting(Event(std::to_string(i).c_str())), LOCAL) << i;
    }
    EXPECT_EQ(validator.GetRouting(Event("other")), NO_ROUTING);
    EXPECT_THAT(assertions.Messages(), ElementsAre(EndsWith("incremental build?): TEST|Subcat|type|26")));
}

TEST(ZRMValidatorTest, ABrokenFileFailsTheLoadAndKeepsTheRulesBeforeIt) {
    const qeltest::TempDir folder;
    qeltest::WriteFile(folder / "a.ddj", Dictionary(Rule("before")));
    // The good rule precedes the bad node, which shows that a file is taken whole or not at all.
    qeltest::WriteFile(folder / "b.ddj", Dictionary(Rule("inside") + R"(, {"workflow": 7})"));
    qeltest::WriteFile(folder / "c.ddj", Dictionary(Rule("after")));

    qeltest::AssertionRecorder assertions;
    ZRMValidator validator;
    EXPECT_THAT([&] { validator.LoadDirectory(Dir(folder.Path())); },
                testing::ThrowsMessage<std::runtime_error>("Failure reading data dictionary"));

    // The validator stays usable after the throw: a.ddj was already merged, and loading stopped
    // before c.ddj could add its rule.
    EXPECT_EQ(validator.GetRouting(Event("before")), LOCAL);
    EXPECT_EQ(validator.GetRouting(Event("inside")), NO_ROUTING);
    EXPECT_EQ(validator.GetRouting(Event("after")), NO_ROUTING);
    EXPECT_THAT(assertions.Messages(),
                ElementsAre(StartsWith("Exception reading single data dictionaries from disk: ")));
}

} // namespace
} // namespace qelappsupport::analytics
