/*
 * Checks the JSON library from text to values and back: parsing, canonical writing, conversion to
 * native types, values that write themselves, and filtered reads. Most tests compare the written
 * text, since its fixed member order makes one string stand for the whole value. Where reporting
 * matters, an AssertionRecorder counts the assertions raised while it is in scope, so it is
 * created before the calls that it watches.
 */
#include <qelcore/serialization/JSON.h>

#include <tests/support/Recorders.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace qelcore::serialization {
namespace {

using namespace std::literals;
using Texts = std::vector<std::string>;

struct Point {
    int mX = 0;
};

} // namespace

// Reads and writes a Point as an object with the member "x". A specialization must stand in the
// namespace of its template and before its first use, so the unnamed namespace is closed around
// it.
template <>
struct JSONConvert<Point> {
    static JSONValue ToJSON(const Point& inPoint) {
        return serialization::ToJSON(std::map<UTF8String, int>{{"x", inPoint.mX}});
    }
    static Point FromJSON(const JSONValue& inValue) { return {ExtractPropertyFromObject<int>(inValue, "x")}; }
};

namespace {

// Nested(2) gives "[[]]".
std::string Nested(std::size_t inDepth) {
    return std::string(inDepth, '[') + std::string(inDepth, ']');
}

TEST(JSON, WritesWhatItParsedInOneCanonicalForm) {
    // Members come out in byte order: "B" before "a", and "z" before "é", whose first byte is
    // 0xC3. Of a repeated key the last value stays. The two integers are the least signed and the
    // greatest unsigned one of 64 bits. A slash loses its escape, and a surrogate pair becomes one
    // UTF-8 character.
    const std::pair<std::string, std::string> cases[] = {
        {R"( {"b": [1, {"é": null, "z": true}], "a": {}, "B": []} )", R"({"B":[],"a":{},"b":[1,{"z":true,"é":null}]})"},
        {R"({"a": 1, "a": 2})", R"({"a":2})"},
        {"[-9223372036854775808, 18446744073709551615]", "[-9223372036854775808,18446744073709551615]"},
        {"[2.50, 1E-7, 0.1, 1e30]", "[2.5,1e-07,0.1,1e+30]"},
        {"2.5", "2.5"},
        {R"({"k\n": "\u0000\"\\\/\ud83d\ude00"})", R"({"k\n":"\u0000\"\\/😀"})"},
        {Nested(kMaxJSONDepth), Nested(kMaxJSONDepth)},
    };
    for (const auto& [text, written] : cases) {
        EXPECT_EQ(GetJSONUTF8String(JSONParseOrThrow(text)), written);
    }
}

TEST(JSON, RefusesMalformedTextInBothWays) {
    // The s suffix keeps the NUL inside "{}\0x"; as a plain C string it would end there and be a
    // valid "{}". The deepest text has a million levels and must be refused like the others, not
    // exhaust the stack.
    for (const std::string& text : {""s, " "s, "{"s, "[1,]"s, "{} x"s, "{}{}"s, "{}\0x"s, "\"\xFF\""s, "NaN"s, "1."s,
                                    "/**/1"s, Nested(kMaxJSONDepth + 1), Nested(1'000'000)}) {
        // Shortened because the longest text has two million characters.
        SCOPED_TRACE(text.substr(0, 20));
        EXPECT_EQ(JSONParse(text), nullptr);
        EXPECT_THROW(JSONParseOrThrow(text), parse_exception);
    }
    // A JSON null still parses to a pointer, so that a null pointer can stand for failure alone.
    ASSERT_NE(JSONParse("null"), nullptr);
}

TEST(JSON, ReadsBackEveryRealNumberExactly) {
    // The fixed seed gives the same numbers in each run.
    std::mt19937_64 random(1);
    for (int i = 0; i < 5000; ++i) {
        // Random bits reach subnormal and huge numbers that a uniform distribution would hardly
        // produce. Infinities and NaNs are left out because they are written as null.
        if (const auto number = std::bit_cast<double>(random()); std::isfinite(number)) {
            const UTF8String alone = GetJSONUTF8String(number);
            ASSERT_EQ(FromJSON<double>(JSONParseOrThrow(alone)), number) << alone;
            // In the list the number is followed by a comma or a bracket, while alone it ends with
            // the text.
            const UTF8String listed = GetJSONUTF8String(std::vector(4, number));
            ASSERT_EQ(FromJSON<std::vector<double>>(JSONParseOrThrow(listed)), std::vector(4, number)) << listed;
        }
    }
}

TEST(JSON, BuildsDocumentsFromNativeValues) {
    JSONValue list;
    // The list starts as an empty value and becomes an array with the first element. The float is
    // written with a float's digits; widened to double it would read 0.10000000149011612.
    AppendToArray(list, 0.1F);
    AppendToArray(list, std::nan(""));
    AppendToArray(list, JSONValue());
    AppendToArray(list, JSONValue(7));
    AppendToArray(list, u"é"s);
    // The stray byte comes out as U+FFFD and the quote is escaped.
    AppendToArray(list, ImmutableString("bad\xFF\""));
    JSONValue document;
    AddToObject(document, "list", list);
    AddToObject(document, "points", std::vector<Point>{{1}});
    AddToObject(document, "text", true);
    // Replaces the true that was added under the same key.
    AddToObject(document, "text", "literal");
    EXPECT_EQ(GetJSONUTF8String(document),
              R"({"list":[0.1,null,null,7,"é","bad�\""],"points":[{"x":1}],"text":"literal"})");
    // The list holds an array, so it cannot take a member.
    EXPECT_THROW(AddToObject(list, "key", 1), boost::bad_any_cast);
}

TEST(JSON, WritesAValueThatWritesItselfWhereTheWritersOrderPutsIt) {
    // The length is given apart from the text so that the two can disagree. Only a view is
    // captured, so the text must outlive the writing.
    const auto inPlace = [](std::string_view inText, std::size_t inLength) {
        return InPlaceJSON{inLength, [inText](JSONTextRoom& ioRoom) { ioRoom.Append(inText); }};
    };
    JSONValue list;
    AppendToArray(list, inPlace("{}", 2));
    AppendToArray(list, 2);
    AppendToArray(list, inPlace("null", 4));
    JSONValue document;
    AddToObject(document, "z", 1);
    AddToObject(document, "b", inPlace("[true]", 6));
    AddToObject(document, "a", "x");
    AddToObject(document, "m", list);
    // The places follow the sorted order a, b, m, z, not the order in which the members were
    // added.
    EXPECT_EQ(GetJSONUTF8String(document), R"({"a":"x","b":[true],"m":[{},2,null],"z":1})");
    EXPECT_EQ(GetJSONUTF8String(inPlace("7", 1)), "7");

    // "[true]" has 6 characters: a room of 5 is too small for it, and one of 7 keeps a byte
    // unfilled. Both must throw.
    for (const std::size_t said : {5, 7}) {
        AddToObject(document, "b", inPlace("[true]", said));
        EXPECT_THROW(GetJSONUTF8String(document), std::length_error) << said;
    }
    // A value that says too little stays within its room, wherever it stands and whatever it said.
    const std::string digits(4096, '1');
    // Inside the object, the text around the gap has 12 bytes, so adding the greatest size_t would
    // wrap round to 11; the writer has to notice that before it makes the string. Alone, the sum
    // is exactly that maximum and does not wrap, but no string can be that long, and its
    // constructor throws the same exception type.
    for (const std::size_t said : {std::size_t{100}, std::numeric_limits<std::size_t>::max()}) {
        JSONValue last;
        AddToObject(last, "a", 1);
        AddToObject(last, "z", inPlace(digits, said));
        EXPECT_THROW(GetJSONUTF8String(last), std::length_error) << said;
        EXPECT_THROW(GetJSONUTF8String(inPlace(digits, said)), std::length_error) << said;
    }
}

TEST(JSON, RefusesToWriteAValueThatContainsItself) {
    const auto value = std::make_shared<JSONValue>();
    *value = grammar::array{value};
    EXPECT_THROW(GetJSONUTF8String(*value), std::length_error);
    // Breaks the cycle; otherwise the value would hold the last reference to itself and never be
    // freed.
    value->clear();
}

// Reads members of one fixed document as various types, while recording the assertions that this
// raises.
class JSONMembers : public testing::Test {
protected:
    template <typename T>
    T Read(std::string_view inKey) const {
        return ExtractPropertyFromObject<T>(mObject, inKey);
    }

    // Expects a member that is present but does not fit T to throw from the two plain readers and
    // to give an empty T from the two OrEmpty readers.
    template <typename T>
    void ExpectMismatch(std::string_view inKey) const {
        SCOPED_TRACE(inKey);
        EXPECT_THROW(Read<T>(inKey), boost::bad_any_cast);
        EXPECT_THROW(ExtractOptionalProperty<T>(mObject, inKey), boost::bad_any_cast);
        EXPECT_EQ(ExtractPropertyOrEmpty<T>(mObject, inKey), T{});
        EXPECT_EQ(ExtractOptionalPropertyOrEmpty<T>(mObject, inKey), T{});
    }

    using Map = std::map<UTF8String, int>;

    const qeltest::AssertionRecorder mAssertions;
    const JSONValue mObject = JSONParseOrThrow(R"({"wide": 4294967298, "real": 2.5, "yes": "true", "text": "é",
        "null": null, "map": {"a": 1}, "pairs": [["a", 1], ["a", 2]], "short": [["a"]]})");
};

TEST_F(JSONMembers, AreReadAsEveryTypeThatFits) {
    // 4294967298 is 2^32 + 2, and the low 32 bits are kept.
    EXPECT_EQ(Read<std::uint32_t>("wide"), 2U);
    EXPECT_EQ(Read<double>("wide"), 4294967298.0);
    EXPECT_EQ(Read<float>("real"), 2.5F);
    // The member is the text "true", not a boolean.
    EXPECT_TRUE(Read<bool>("yes"));
    EXPECT_EQ(Read<UTF16String>("text"), u"é");
    EXPECT_EQ(Read<ImmutableString>("text"), "é");
    EXPECT_EQ(Read<Map>("map"), (Map{{"a", 1}}));
    // A map may also be read from an array of [key, value] pairs. There the first of two equal
    // keys stays, unlike in a parsed object, where the last does.
    EXPECT_EQ(Read<Map>("pairs"), (Map{{"a", 1}}));
}

TEST_F(JSONMembers, OfTheWrongTypeThrowOrReadAsEmptyWithoutAReport) {
    ExpectMismatch<int>("real");
    ExpectMismatch<double>("text");
    ExpectMismatch<bool>("text");
    ExpectMismatch<UTF8String>("wide");
    ExpectMismatch<Texts>("pairs");
    // Its only pair has a key but no value.
    ExpectMismatch<Map>("short");
    EXPECT_THROW(ObjectHasProperty(JSONParseOrThrow("[]"), "key"), boost::bad_any_cast);
    // A wrong type is told to the caller alone; it raises no assertion.
    EXPECT_EQ(mAssertions.Count(), 0U);
}

TEST_F(JSONMembers, ThatAreMissingAreReportedUnlessOptional) {
    // A member that is null counts as missing, just like one that is not there.
    for (const char* key : {"absent", "null"}) {
        EXPECT_FALSE(ObjectHasProperty(mObject, key));
        EXPECT_EQ(ExtractOptionalProperty<int>(mObject, key), 0);
    }
    EXPECT_EQ(Read<int>("first"), 0);
    EXPECT_EQ(ExtractPropertyOrEmpty<UTF8String>(mObject, "second"), "");
    // Only the two reads that are not optional are reported, in the order of the calls.
    EXPECT_EQ(mAssertions.Messages(), (Texts{"Unable to find key: first", "Unable to find key: second"}));
}

TEST(JSON, SerializerUnwrapsAndReportsMalformedText) {
    const qeltest::AssertionRecorder assertions;
    EXPECT_EQ(Serializer<Point>::FromUTF8String(R"({"x": 1})").mX, 1);
    // When the wrapper member is present, its content is read in place of the object around it, so
    // the outer 1 is ignored.
    EXPECT_EQ(Serializer<Point>::FromUTF8String(R"({"x": 1, "SerializerWrappedObject": {"x": 2}})").mX, 2);
    EXPECT_EQ(Serializer<Texts>::FromUTF8String(R"(["a"])"), Texts{"a"});
    EXPECT_THROW(Serializer<Point>::FromUTF8String("{"), parse_exception);
    // Only the malformed text raises an assertion; the three good reads before it add none.
    EXPECT_EQ(assertions.Expressions(), Texts{"v"});
}

// A plain parse may be changed in place, so each of its values is its own, however cheap: only a filtered document,
// which is only read, shares them.
TEST(JSON, APlainParseGivesEachValueItsOwn) {
    const JSONValuePtr parsed = JSONParse(R"([{},{},[],[],0,0,"a","a",null,null,true,true,false,false])");
    ASSERT_TRUE(parsed);
    const grammar::array& values = AsArray(*parsed);
    // Changes the first of each pair of equal values. If the two were one shared value, the second
    // would change as well.
    for (std::size_t index = 0; index < values.size(); index += 2) {
        *values[index] = UTF8String("x");
    }
    EXPECT_EQ(GetJSONUTF8String(*parsed), R"(["x",{},"x",[],"x",0,"x","a","x",null,"x",true,"x",false])");
}

TEST(JSON, AFilteredListKeepsItsFirstElementsAndChecksTheRest) {
    const JSONFilter list{.mMaxElements = 2};
    // The root filter also applies to the wrapped object, so it is a member of itself. It
    // therefore has to exist before the array that points to it, and gets its members afterwards.
    JSONFilter root;
    const JSONFilter::Member members[] = {{"list", &list}, {"SerializerWrappedObject", &root}};
    root.mMembers = members;
    const auto read = [&](std::string_view inText, const JSONFilter& inFilter) {
        return GetJSONUTF8String(Serializer<JSONValue>::FromUTF8String(inText, inFilter));
    };
    // The limit of 2 holds for "list" at the root or in the wrapped object, and starts afresh when
    // the key is repeated. Arrays elsewhere, such as a "list" inside "list" or an array at the
    // root, are built whole.
    const struct {
        std::string_view mText;
        std::string_view mRead;
    } cases[] = {
        {R"({"list":[[1,{"a":[2]}],"b",{"c":{"d":[3]}},[4],null,5.5],"n":6})", R"({"list":[[1,{"a":[2]}],"b"],"n":6})"},
        {R"({"list":[1],"list":[1,2,3]})", R"({"list":[1,2]})"},
        {R"({"list":[]})", R"({"list":[]})"},
        {R"({"SerializerWrappedObject":{"list":[1,2,3],"x":{"list":[1,2,3]}}})",
         R"({"list":[1,2],"x":{"list":[1,2,3]}})"},
        {R"({"other":[1,2,3],"list":{"list":[1,2,3]}})", R"({"list":{"list":[1,2,3]},"other":[1,2,3]})"},
        {R"([[1,2,3]])", R"([[1,2,3]])"},
        {R"({"list":[["a","b","a","","ab","abc"],[true,false,null,0,1,0,-1,1024,{},[],{}]]})",
         R"({"list":[["a","b","a","","ab","abc"],[true,false,null,0,1,0,-1,1024,{},[],{}]]})"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(read(text, root), expected) << text;
    }
    // The result shows no trace of the elements that were left out.
    EXPECT_EQ(read(R"({"list":[1,2,3]})", root), read(R"({"list":[1,2]})", root));
    EXPECT_EQ(read(R"([1,[2],{"a":3}])", list), "[1,[2]]");

    const qeltest::AssertionRecorder assertions;
    // In each text the error lies beyond the two elements that are kept, so it is found only if
    // the skipped ones are checked too.
    for (const std::string_view malformed : {R"({"list":[1,2,3,{"a":}]})", R"({"list":[1,2,"\x"]})",
                                             R"({"list":[1,2,[[[[]]]]})", "{\"list\":[1,2,\"\xff\"]}"}) {
        EXPECT_THROW(read(malformed, root), parse_exception) << malformed;
        EXPECT_THROW(JSONParseFiltered(malformed, root), parse_exception) << malformed;
    }
    // One for each text: the Serializer reports malformed input, while JSONParseFiltered only
    // throws.
    EXPECT_EQ(assertions.Count(), 4U);
}

// Of an object, only the members that its filter names are built, or all but those left to another filter; a
// container that would build more values than its budget fails the parse, and says so.
TEST(JSON, AFilteredReadBuildsOnlyWhatItReadsWithinABudget) {
    const JSONFilter::Member elementMembers[] = {{"a"}, {"b"}};
    // The budget counts what is built below the element, not the element itself: {"a":[1,2,3]}
    // comes to 4, the array and its three numbers, and fits, while a fourth number makes 5 and
    // fails.
    const JSONFilter element{.mMembers = elementMembers, .mBuildsOtherMembers = false, .mMaxValues = 4};
    const JSONFilter list{.mMaxElements = 3, .mElements = &element};
    const JSONFilter::Member rootMembers[] = {{"n"}, {"list", &list}};
    // With no elements allowed, an array at the root reads as "[]", but what it holds is still
    // checked.
    const JSONFilter root{.mMembers = rootMembers, .mBuildsOtherMembers = false, .mMaxElements = 0, .mMaxValues = 16};
    const auto read = [&](std::string_view inText) { return GetJSONUTF8String(*JSONParseFiltered(inText, root)); };
    // Skipped members and elements use up no budget, as the six numbers under "x" and the fourth
    // element show. An element that is an array is built whole within its budget, so the "c"
    // inside it stays.
    const struct {
        std::string_view mText;
        std::string_view mRead;
    } cases[] = {
        {R"({"n":1,"x":[1,2],"list":[{"a":1,"c":[3],"b":{"c":2}},{"c":1},7],"y":{}})",
         R"({"list":[{"a":1,"b":{"c":2}},{},7],"n":1})"},
        {R"({"list":[{"a":[1,2,3]},{"x":[1,2,3,4,5,6],"b":{"c":[1]},"a":0},{},{"a":[1,2,3,4,5]}]})",
         R"({"list":[{"a":[1,2,3]},{"a":0,"b":{"c":[1]}},{}]})"},
        {R"({"list":[[1,2,3],[4,5,6],[{"c":1}]]})", R"({"list":[[1,2,3],[4,5,6],[{"c":1}]]})"},
        {R"({"n":1,"n":2,"list":[{"a":1,"a":2,"c":0}]})", R"({"list":[{"a":2}],"n":2})"},
        {R"([{"x":[1,2,3,4,5,6]},"\u0041"])", "[]"},
        {R"("text")", R"("text")"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(read(text), expected) << text;
    }

    const qeltest::AssertionRecorder assertions;
    // The first three go over an element's 4 values, the third by nesting five arrays. The last
    // goes over the root's 16 with "n" itself and its 16 numbers.
    for (const std::string_view overBudget :
         {R"({"list":[{"a":[1,2,3,4]}]})", R"({"list":[{"a":1},[1,2,3,4,5]]})", R"({"list":[{"b":[[[[[]]]]]}]})",
          R"({"n":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]})"}) {
        EXPECT_THAT([&] { read(overBudget); }, testing::ThrowsMessage<parse_exception>(
                                                   testing::StartsWith("JSON holds more than its reader takes: over ")))
            << overBudget;
        EXPECT_THROW(Serializer<JSONValue>::FromUTF8String(overBudget, root), parse_exception) << overBudget;
    }
    // Too large a document throws the same type as a malformed one but is not reported as an
    // assertion.
    EXPECT_EQ(assertions.Count(), 0U);
    // These errors lie in parts that are not built, and must be found all the same.
    EXPECT_THROW(read(R"({"list":[{"x":[1,2,3,4,5,}]})"), parse_exception);
    EXPECT_THROW(read(R"({"x":[1,2,"\x"],"list":[]})"), parse_exception);
    EXPECT_THROW(read(R"([1,2,"\x"])"), parse_exception);
}

} // namespace
} // namespace qelcore::serialization
