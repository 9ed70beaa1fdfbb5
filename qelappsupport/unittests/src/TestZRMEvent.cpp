// Self-tests of the analytics event. Only the product facts are replaced, so the cases that add common metadata or hash
// a private value use this machine's real identifier and salt.
#include <qelappsupport/analytics/IQELCoreGlobals.h>
#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelcore/debug/Assert.h>
#include <utest/TestBase.h>

#include <gmock/gmock.h>

namespace qelappsupport::analytics {
namespace {

using qelcore::UTF16String;
using qelcore::utility::EmulationStatus;
using testing::Contains;
using testing::Key;
using testing::Not;
using testing::Return;
using CPUArchitecture = mock::IQELCoreGlobals::CPUArchitecture;
using enum ZRMDataPrivacy;
using enum ZRMProverbialBit;

// Checks how an analytics event is built, which texts it refuses and what common metadata is added
// to it. The mock answers for product facts such as version, build and platform, and is handed to
// AddCommonMetadata by pointer. Fixtures build the events, and the cases read the fields back as
// text under dotted names such as event.workflow. The refusal cases swap one text or one version
// in an otherwise valid setup, so a failure points at that single input.
class MockQELGlobals : public mock::IQELCoreGlobals {
public:
    // A case's own expectations take precedence over these answers.
    explicit MockQELGlobals(CPUArchitecture inArchitecture = CPUArchitecture::kX86,
                            EmulationStatus inEmulation = EmulationStatus::kNative) {
        // WillRepeatedly with no count also accepts zero calls, so a case need not trigger every
        // getter.
        EXPECT_CALL(*this, GetQAVCodeMaybeBeta).WillRepeatedly(Return(u"TOVA"));
        EXPECT_CALL(*this, GetClientVersion).WillRepeatedly(Return(u"0.1.1"));
        EXPECT_CALL(*this, GetClientBuildNumber).WillRepeatedly(Return(u"243-increment"));
        EXPECT_CALL(*this, GetClientPlatform).WillRepeatedly(Return(u"Macintosh"));
        EXPECT_CALL(*this, GetApplicationLanguage).WillRepeatedly(Return(u"en_US"));
        EXPECT_CALL(*this, IsBetaPrime).WillRepeatedly(Return(true));
        EXPECT_CALL(*this, GetEmulationStatus).WillRepeatedly(Return(inEmulation));
        EXPECT_CALL(*this, GetCPUArchitecture).WillRepeatedly(Return(inArchitecture));
    }

    // Allows one call and no more. A second call fails instead of falling back to the
    // constructor's answer, because a used-up expectation still matches.
    void ExpectOneLanguageQuery() { EXPECT_CALL(*this, GetApplicationLanguage).WillOnce(Return(u"en_US")); }

    MOCK_METHOD(UTF16String, GetQAVCodeMaybeBeta, (), (const, override));
    MOCK_METHOD(UTF16String, GetClientVersion, (), (const, override));
    MOCK_METHOD(UTF16String, GetClientBuildNumber, (), (const, override));
    MOCK_METHOD(UTF16String, GetClientPlatform, (), (const, override));
    MOCK_METHOD(UTF16String, GetApplicationLanguage, (), (const, override));
    MOCK_METHOD(bool, IsBetaPrime, (), (const, override));
    MOCK_METHOD(EmulationStatus, GetEmulationStatus, (), (const, override));
    MOCK_METHOD(CPUArchitecture, GetCPUArchitecture, (), (const, override));
};

class ZRMEventTests : public testing::Test {
protected:
    static ZRMEvent MakeEvent() { return {"TEST_WORKFLOW", "TEST Subcategory", "testtype", "test-sub-type"}; }

    // Every call has a mock of its own, so answers for one platform cannot reach the next. The
    // single language query is verified when the mock is destroyed on return.
    static ZRMEvent::DataMap CommonMetadataForPlatform(CPUArchitecture inArchitecture, EmulationStatus inEmulation) {
        MockQELGlobals mockGlobals(inArchitecture, inEmulation);
        mockGlobals.ExpectOneLanguageQuery();
        ZRMEvent::DataMap data = MakeEvent().GetData();
        ZRMEvent::AddCommonMetadata(data, kUseAutomaticLabelling, &mockGlobals);
        return data;
    }
};

class ZRMEventTests_Data : public utest::TestBase {
protected:
    // Reads the four members at the time of the call, so a case can replace one of them first and
    // leave the other three valid.
    ZRMEvent MakeEvent() const { return {workflowP, subcategoryP, typeP, subtypeP}; }

    const char* workflowP = "WORKFLOW";
    const char* subcategoryP = "Subcategory";
    const char* typeP = "eventtype";
    const char* subtypeP = "eventsubtype";
};

class ZRMEventTests_Illegal : public ZRMEventTests_Data {
protected:
    // ioText is one of the fixture's four.
    void ExpectRefused(const char*& ioText, std::initializer_list<const char*> inValues) {
        for (const char* value : inValues) {
            // Writes through the reference into the fixture's member, which MakeEvent reads next.
            // The old text is not put back, so the fixture cannot make a valid event after this.
            ioText = value;
            ASSERT_THROW(MakeEvent(), zrm_incorrect_format_error) << (value ? value : "null");
        }
    }

    std::string StoredValue(const auto& inValue) const {
        ZRMEvent event = MakeEvent();
        event.AddValue(inValue, kNotObfuscated);
        // A value that was not stored makes at() throw, which fails the test instead of passing an
        // empty text on.
        return event.GetData().at("event.value");
    }
};

class ZRMEventTests_IllegalCommonMetadata : public utest::TestBase {
protected:
    std::string SourceVersion(const UTF16String& inVersion, const UTF16String& inBuild) {
        // These expectations are newer than the constructor's and so win. The version must be read
        // exactly once; the build may go unread, as when the version is refused. An exception
        // passes through to the caller's ASSERT_THROW.
        EXPECT_CALL(mGlobals, GetClientVersion).WillOnce(Return(inVersion));
        EXPECT_CALL(mGlobals, GetClientBuildNumber).WillRepeatedly(Return(inBuild));
        ZRMEvent::DataMap m;
        ZRMEvent::AddCommonMetadata(m, kIfStablePrerelease, &mGlobals);
        return m.at("source.version");
    }

    MockQELGlobals mGlobals;
};

TEST_F(ZRMEventTests, TestNormalInit) {
    ZRMEvent event = MakeEvent();
    event.AddValue("test value", kNotObfuscated);
    EXPECT_EQ(event.GetField("event.workflow"), "TEST_WORKFLOW");
    EXPECT_EQ(event.GetField("event.subcategory"), "TEST Subcategory");
    EXPECT_EQ(event.GetField("event.type"), "testtype");
    EXPECT_EQ(event.GetField("event.subtype"), "test-sub-type");
    EXPECT_EQ(event.GetField("event.value"), "test value");
    // The start time is there from construction, whereas the end time needs the call below.
    EXPECT_NE(event.GetField("event.dts_start"), "");

    event.AddEndTimestamp();
    EXPECT_NE(event.GetField("event.dts_end"), "");
}

TEST_F(ZRMEventTests_Data, TestZRMData) {
    ZRMEvent event = MakeEvent();
    // Scope and key are joined with a dot, so this is read back as qel.test_zrm.
    event.AddZRMData("qel", "test_zrm", qelcore::UTF8String("test zrm data Hello"));
    AddZRMDataBool(event, "qel", "boolean", true);
    AddZRMDataInt(event, "qel", "int", 1234);
    // The key is only a label: the one called uint carries a negative number through the int
    // helper.
    AddZRMDataInt(event, "qel", "uint", -4321);
    AddZRMDataDouble(event, "qel", "float", 101.1234);
    // A fraction without end shows how many digits are kept, here 17 significant ones, while
    // 101.1234 stays short.
    AddZRMDataDouble(event, "qel", "precision", 22.0 / 7);

    EXPECT_EQ(event.GetField("qel.test_zrm"), "test zrm data Hello");
    EXPECT_EQ(event.GetField("qel.boolean"), "true");
    EXPECT_EQ(event.GetField("qel.int"), "1234");
    EXPECT_EQ(event.GetField("qel.uint"), "-4321");
    EXPECT_EQ(event.GetField("qel.float"), "101.1234");
    EXPECT_EQ(event.GetField("qel.precision"), "3.1428571428571428");
}

TEST_F(ZRMEventTests, TestPrivacyData) {
    ZRMEvent original = MakeEvent();
    original.AddValue("test value", kUGCPIIObfuscated);
    original.AddZRMData("test", "data", "test value", kUGCPIIObfuscated);
    // A private value is held back, not stored in plain form, until the user ID step below.
    ASSERT_THAT(original.GetData(), Not(Contains(Key("event.value"))));
    ASSERT_THAT(original.GetData(), Not(Contains(Key("test.data"))));

    const std::string accountID = "NOPERSONGUID@OrvikID";
    // The private values must come out hashed both with an account ID and with null.
    for (const std::string* orvikID : std::initializer_list<const std::string*>{&accountID, nullptr}) {
        // Each round starts from a copy that still has its values waiting.
        ZRMEvent event = original;
        event.AddHashedUserID(orvikID);
        ASSERT_NE(event.GetField("event.value"), "");
        ASSERT_NE(event.GetField("event.value"), "test value");
        // Equal plain texts in one event give equal hashes, whatever field they are in.
        ASSERT_EQ(event.GetField("event.value"), event.GetField("test.data"));
    }
}

TEST_F(ZRMEventTests, TestSourcePlatform) {
    using enum CPUArchitecture;
    using enum EmulationStatus;
    ASSERT_EQ(CommonMetadataForPlatform(kX86, kNative).at("source.platform"), "Macintosh-x86:64");
    ASSERT_EQ(CommonMetadataForPlatform(kArm, kNative).at("source.platform"), "Macintosh-ARM:64");
    // An x86 process under translation is reported with both names, ARM first. An unknown
    // emulation state, in the next check, reads the same as native.
    ASSERT_EQ(CommonMetadataForPlatform(kX86, kTranslated).at("source.platform"), "Macintosh-ARM-x86:64");
    ASSERT_EQ(CommonMetadataForPlatform(kX86, kUnknown).at("source.platform"), "Macintosh-x86:64");
}

TEST_F(ZRMEventTests_Illegal, TestFixture) {
    // Proves that the four default texts are accepted, so a refusal in the other cases comes from
    // the text that was swapped.
    ASSERT_NO_THROW(MakeEvent());
}

TEST_F(ZRMEventTests_Illegal, TestNullZRMInitWorkflow) {
    ExpectRefused(workflowP, {nullptr, ""});
}

TEST_F(ZRMEventTests_Illegal, TestNullZRMInitSubcategory) {
    ExpectRefused(subcategoryP, {nullptr, ""});
}

TEST_F(ZRMEventTests_Illegal, TestNullZRMInitType) {
    ExpectRefused(typeP, {nullptr, ""});
}

TEST_F(ZRMEventTests_Illegal, TestCaseZRMInitType) {
    // Capitals are refused in a type, although the subcategory may have them, as in "TEST
    // Subcategory".
    ExpectRefused(typeP, {"CLICK"});
}

TEST_F(ZRMEventTests_Illegal, TestNullZRMInitSubtype) {
    ExpectRefused(subtypeP, {nullptr, ""});
}

TEST_F(ZRMEventTests_Illegal, TestCaseZRMInitSubtype) {
    // The capitals are enough for a refusal; hyphens as such are accepted, as in "test-sub-type".
    ExpectRefused(subtypeP, {"SubType---"});
}

TEST_F(ZRMEventTests_Illegal, TestZRMAddValueInt) {
    ASSERT_EQ(StoredValue(-10), "-10");
}

TEST_F(ZRMEventTests_Illegal, TestZRMAddValueUInt) {
    ASSERT_EQ(StoredValue(10U), "10");
}

TEST_F(ZRMEventTests_Illegal, TestZRMAddValueFloat) {
    // As a float, 22/7 is about 3.1428570747, so the text departs from the true quotient at the
    // seventh decimal.
    ASSERT_EQ(StoredValue(22.0F / 7), "3.14285707474");
}

TEST_F(ZRMEventTests_Illegal, TestZRMAddValueDouble) {
    ASSERT_EQ(StoredValue(101.1234), "101.1234");
}

TEST_F(ZRMEventTests_Illegal, TestZRMAddValueBool) {
    ASSERT_EQ(StoredValue(true), "true");
}

TEST_F(ZRMEventTests_Illegal, TestZRMAddValueCharP) {
    ASSERT_EQ(StoredValue("I love puppies"), "I love puppies");
}

TEST_F(ZRMEventTests_Illegal, EventGuid) {
    // The event receives its identifier on construction, with no further call.
    ASSERT_THAT(MakeEvent().GetData(), Contains(Key("event.guid")));
}

TEST_F(ZRMEventTests_Illegal, SessionIDAndOrvikID) {
    ZRMEvent event = MakeEvent();
    // An ID without the @ part is refused, and the event must still accept a proper one
    // afterwards.
    ASSERT_THROW(event.AddOrvikID("Foo"), zrm_incorrect_format_error);
    event.AddOrvikID("NOPERSONGUID@OrvikID");
    event.AddSessionID("ljfksaldfjfjasljdf");
    ASSERT_EQ(event.GetField("event.user_guid"), "NOPERSONGUID@OrvikID");
    ASSERT_EQ(event.GetField("event.session_guid"), "ljfksaldfjfjasljdf");
}

TEST_F(ZRMEventTests_Illegal, AddZRMData) {
    // Lower-case letters, digits and underscores pass in both parts, and periods pass in a key.
    // Capitals and spaces are refused in either. A key may start with digits, as 00foo_bar does,
    // but may not consist of them alone, as 001 does.
    const struct {
        const char* mScope;
        const char* mKey;
        bool mIsAccepted;
    } cases[] = {
        {"qel", "foo", true},
        {"qel", "foo_bar", true},
        {"qel", "00foo_bar", true},
        {"qel", "foo.i.have.periods", true},
        {"00qel_leadingdigit", "foo.i.have.periods", true},
        {"qel_snake", "foo.i.have.periods", true},
        {"Qel", "foo.i.have.periods", false},
        {"qel spaces", "foo.i.have.periods", false},
        {"qel", "001", false},
        {"qel", "Foo", false},
        {"qel", "foo i have spaces", false},
        {"qel", "fooIAmCamelCase", false},
    };
    // One event serves all rows. The accepted full names are all different, so no row collides
    // with an earlier one.
    ZRMEvent event = MakeEvent();
    for (const auto& [scope, key, isAccepted] : cases) {
        if (isAccepted) {
            ASSERT_NO_THROW(event.AddZRMData(scope, key, "Rain")) << scope << '.' << key;
        } else {
            ASSERT_THROW(event.AddZRMData(scope, key, "Rain"), zrm_incorrect_format_error) << scope << '.' << key;
        }
    }
}

TEST_F(ZRMEventTests_IllegalCommonMetadata, TestFixture) {
    mGlobals.ExpectOneLanguageQuery();
    ZRMEvent::DataMap m;
    ZRMEvent::AddCommonMetadata(m, kUseAutomaticLabelling, &mGlobals);
    for (const char* key : {"source.platform", "source.version", "source.os_version", "source.name", "event.category",
                            "event.device_guid"}) {
        // operator[] adds an empty entry for a missing key, so absent and empty fields both fail
        // here.
        ASSERT_NE(m[key], "") << key;
    }
    // The mock answers en_US; the underscore must come out as a hyphen.
    ASSERT_EQ(m["event.language"], "en-US");
}

TEST_F(ZRMEventTests_IllegalCommonMetadata, BadVersion) {
    ASSERT_EQ(SourceVersion(u"0.1", u"243-increment"), "0.1.0.243-increment");
    ASSERT_THROW(SourceVersion(u"0", u"243-increment"), zrm_incorrect_format_error);
    {
        // Asserts are off for a version with a fourth part. Only its first three parts are kept,
        // so 245-increment gives way to the build's 243-increment.
        const qelcore::debug::ScDisableAsserts quiet;
        ASSERT_EQ(SourceVersion(u"0.1.3.245-increment", u"243-increment"), "0.1.3.243-increment");
    }
    // A period inside the build text is kept, so the result may have more than four parts.
    ASSERT_EQ(SourceVersion(u"0.1.3", u"243.Local"), "0.1.3.243.Local");
}

TEST_F(ZRMEventTests_IllegalCommonMetadata, CommonNumber) {
    mGlobals.ExpectOneLanguageQuery();
    ASSERT_EQ(SourceVersion(u"0.1.1", u"33434-Local-increment"), "0.1.1.33434-Local-increment");
}

} // namespace
} // namespace qelappsupport::analytics
