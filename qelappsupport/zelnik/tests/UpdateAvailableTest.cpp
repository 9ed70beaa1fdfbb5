/*
 * Runs the update query end to end over a private session bus, with a hand-driven application
 * manager on the other side. A test usually sends with Ask, which returns the query as the manager
 * received it, answers it when it likes, and then waits for the recorded completions or
 * assertions. Completions run on background threads, so the recorders are awaited before their
 * contents are compared.
 */
#include <qelappsupport/zelnik/UpdateAvailable.h>

#include <qelcore/config/ApplicationInfo.h>
#include <qelzelniksupport/IZelnikClient.h>
#include <tests/support/ManualClock.h>
#include <tests/support/PrivateBus.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <sdbus-c++/sdbus-c++.h>

#include <poll.h>

#include <future>
#include <set>

namespace qelappsupport::updateavailable {
namespace {

using namespace testing;
using qelcore::ImmutableString;

constexpr char kManagerName[] = "test.ApplicationManager";
constexpr char kResponseType[] = "zelnik.SuiteMessage.xolproduct.apps.checkForAppUpdateResponse";

// An application manager, written from the description of the interface. It works only while the test calls it.
class Manager {
public:
    struct Query {
        void Answer(const std::string& inJSON, const std::string& inType = kResponseType) const {
            sdbus::MethodReply reply = mCall.createReply();
            reply << inType << inJSON;
            reply.send();
        }

        sdbus::MethodCall mCall;
        std::string mType;
        std::string mID;
        std::string mJSON;
    };

    // The argument is the D-Bus signature of the reply: two strings by default, and empty for a
    // manager that replies with no values.
    explicit Manager(const char* inResults = "ss") {
        mObject->registerMethod("qelzelniksupport.Peer1", "Request", "sss", inResults,
                                [this](sdbus::MethodCall inCall) {
                                    // The call is stored first, since the strings are then
                                    // extracted from the stored call itself, in the order of the
                                    // signature sss.
                                    Query& query = mReceived.emplace(Query{std::move(inCall)});
                                    query.mCall >> query.mType >> query.mID >> query.mJSON;
                                });
        mObject->finishRegistration();
    }

    Query Receive() {
        // The poll waits only when nothing was left to process, and returns 0 when no input came
        // in time. The limit applies to each wait, not to their sum.
        while (!mReceived) {
            pollfd readable{mBus->getEventLoopPollData().fd, POLLIN};
            if (!mBus->processPendingRequest() &&
                ::poll(&readable, 1, std::chrono::milliseconds(qeltest::kPatience).count()) == 0) {
                throw std::runtime_error("No query arrived");
            }
        }
        return *std::exchange(mReceived, std::nullopt);
    }

private:
    // The order matters: the object is created on the connection, and members are destroyed in
    // reverse, so the connection goes last.
    const std::unique_ptr<sdbus::IConnection> mBus = sdbus::createSessionBusConnection(kManagerName);
    const std::unique_ptr<sdbus::IObject> mObject = sdbus::createObject(*mBus, "/qelzelniksupport/Peer");
    std::optional<Query> mReceived;
};

// Records each call of its completions as "label|available|version|build".
class Answers : public qeltest::Recorder<std::string> {
public:
    UpdateAvailableCompletion Completion(const std::string& inLabel = {}) const {
        return [add = Adder(), inLabel](bool inAvailable, const ImmutableString& inVersion,
                                        const ImmutableString& inBuild) {
            add(fmt::format("{}|{}|{}|{}", inLabel, inAvailable, inVersion.View(), inBuild.View()));
        };
    }
};

class UpdateAvailableTest : public Test {
protected:
    UpdateAvailableTest() { qelzelniksupport::kBusName.Set(kManagerName); }
    // Once a test has sent a query, this termination is final for the process, so the next test
    // needs a fresh one.
    ~UpdateAvailableTest() override { TerminateUpdateAvailableZelnikClient(); }

    Manager::Query Ask(const UpdateAvailableCompletion& inCompletion) {
        if (!CheckUpdateAvailable(inCompletion)) {
            throw std::runtime_error("The query was refused");
        }
        return mManager->Receive();
    }

    qeltest::ManualClock mClock; // so a call that waits for a time-out never returns
    qeltest::AssertionRecorder mAssertions;
    Answers mAnswers;
    // The bus comes before the manager, which connects to it on construction and must leave it
    // first. Both are optional so that a test can take them away and bring them back.
    std::optional<qeltest::PrivateBus> mBus{std::in_place};
    std::optional<Manager> mManager{std::in_place};
};

TEST_F(UpdateAvailableTest, SendsTheApplicationsIdentityAndReadsTheAnswer) {
    qelcore::config::SetBaseQAVCode(u"SMPL");
    qelcore::config::SetClientVersion(u"3.1.4");
    qelcore::config::kBetaPrime.Set("true");
    TerminateUpdateAvailableZelnikClient(); // too early to count

    const Manager::Query query = Ask(nullptr);
    EXPECT_EQ(query.mType, "zelnik.SuiteMessage.ruvo.apps.checkForAppUpdate");
    EXPECT_EQ(query.mJSON, R"({"qavcode":"SMPLBETA","sorvat-version":"3.1"})");
    query.Answer("{}");

    // The second case shows that neither status nor the plain sorvat-version counts, and the next
    // two that only the string "yes" means an update. In the fourth the version is a string and is
    // kept, while the number 41 reads as empty.
    const std::pair<const char*, const char*> kCases[] = {
        {R"({"update-available":"yes","update-sorvat-version":"3.2","update-build-version":"41"})", "|true|3.2|41"},
        {R"({"update-available":"yes","status":"error","sorvat-version":"1.0"})", "|true||"},
        {R"({"update-available":"Yes"})", "|false||"},
        {R"({"update-available":true,"update-sorvat-version":"3.2","update-build-version":41})", "|false|3.2|"},
        {"{}", "|false||"},
    };
    for (const auto& [json, expected] : kCases) {
        Ask(mAnswers.Completion()).Answer(json);
        mAnswers.WaitFor(1);
        EXPECT_THAT(mAnswers.Take(), ElementsAre(expected)) << json;
    }
    EXPECT_EQ(mAssertions.Count(), 0u);
}

TEST_F(UpdateAvailableTest, ConcurrentQueriesAnsweredOutOfOrderEachGetTheirOwnAnswer) {
    constexpr int kCount = 8;
    std::vector<std::future<bool>> senders;
    for (int i = 0; i < kCount; ++i) {
        // These eight race, so which query came from which call is unknown, and they share one
        // label.
        senders.push_back(std::async(std::launch::async, CheckUpdateAvailable, mAnswers.Completion("thread")));
    }
    std::vector<Manager::Query> queries;
    std::vector<std::string> expected;
    std::set<qelcore::Guid> ids;
    for (int i = 0; i < 2 * kCount; ++i) {
        // The later ones are sent one by one, so that the test knows which query is whose.
        const std::string label = i < kCount ? "thread" : std::to_string(i);
        queries.push_back(i < kCount ? mManager->Receive() : Ask(mAnswers.Completion(label)));
        // The index doubles as the build: query 3 is expected as "thread|false||3" and query 12 as
        // "12|false||12".
        expected.push_back(fmt::format("{}|false||{}", label, i));
        ids.emplace(queries.back().mID);
    }
    EXPECT_THAT(ids, SizeIs(queries.size()));
    for (std::size_t i = 0; i < queries.size(); ++i) {
        // Seven and 16 have no common factor, so each query is answered once, in the order 3, 10,
        // 1, 8 and so on.
        const std::size_t which = (7 * i + 3) % queries.size();
        queries[which].Answer(fmt::format(R"({{"update-build-version":"{}"}})", which));
    }
    EXPECT_THAT(mAnswers.WaitFor(queries.size()), UnorderedElementsAreArray(expected));
    for (auto& sender : senders) {
        EXPECT_TRUE(sender.get());
    }
}

TEST_F(UpdateAvailableTest, ABadAnswerIsReportedAndCallsNoCompletion) {
    Ask(mAnswers.Completion("error")).mCall.createErrorReply(sdbus::Error("test.Failed", "")).send();
    Ask(mAnswers.Completion("malformed")).Answer("{");
    Ask(mAnswers.Completion("no object")).Answer("[]");
    Ask(mAnswers.Completion("other type")).Answer("{}", "other");
    Ask(mAnswers.Completion("good")).Answer("{}");
    Ask(mAnswers.Completion("manager gone"));
    mManager.reset();
    // Five so far: the error reply, the two unreadable bodies, the wrong type and the query whose
    // manager vanished.
    mAssertions.WaitFor(5);
    mManager.emplace("");
    Ask(mAnswers.Completion("no values")).mCall.createReply().send();

    mAssertions.WaitFor(6);
    mAnswers.WaitFor(1);
    ASSERT_TRUE(qelcore::threads::GetIOBoundExecutor()->Flush(qeltest::kPatience));
    EXPECT_THAT(mAnswers.All(), ElementsAre("good|false||"));
    // Of the six assertions, five are for a non-empty error; the sixth is for the wrong message
    // type.
    EXPECT_THAT(mAssertions.Expressions(), Contains("inZelnikError.empty()").Times(5));
    EXPECT_THAT(mAssertions.Messages(),
                Contains("UpdateAvailableZelnikClient received an unexpected message type: other"));
}

TEST_F(UpdateAvailableTest, IsRefusedAtOnceWithoutAManagerAndWorksWhenOneIsBack) {
    const auto held = std::make_shared<int>();
    const auto expectRefusal = [&] {
        EXPECT_FALSE(CheckUpdateAvailable([held](auto&&...) { ADD_FAILURE() << "called"; }));
        // A count back at 1 shows that the refused completion, with its copy of held, was
        // destroyed before the call returned.
        EXPECT_EQ(held.use_count(), 1);
    };
    // No name, a malformed one, and a well-formed one that nobody owns.
    for (const char* name : {"", "not a name", "test.Nobody"}) {
        const qelcore::config::ScopedSetting setting(qelzelniksupport::kBusName, name);
        expectRefusal();
    }
    mManager.reset();
    mBus.reset();
    expectRefusal();
    expectRefusal();

    mBus.emplace();
    mManager.emplace();
    Ask(mAnswers.Completion()).Answer("{}");
    EXPECT_THAT(mAnswers.WaitFor(1), SizeIs(1));
}

TEST_F(UpdateAvailableTest, AFrozenBusHoldsUpNeitherTheQueryNorTheTermination) {
    mManager.reset();
    mBus->Freeze();
    auto sent = std::async(std::launch::async, CheckUpdateAvailable, mAnswers.Completion());
    EXPECT_EQ(mClock.AdvanceToNextTimer(), std::chrono::seconds(5));
    EXPECT_FALSE(sent.get());

    const auto start = std::chrono::steady_clock::now();
    TerminateUpdateAvailableZelnikClient();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)); // the bus's own limit is 25 or more
}

TEST_F(UpdateAvailableTest, TerminationIsFinalAndDropsPendingQueriesAlsoFromACompletion) {
    const qeltest::TraceRecorder trace("qelappsupport.UpdateAvailableZelnikClient", 6);
    const auto held = std::make_shared<int>();
    // The lambda holds a second reference to held, so the count below tells whether this
    // completion was dropped.
    const Manager::Query pending = Ask([held](auto&&...) { ADD_FAILURE() << "called"; });
    const Manager::Query last = Ask([&](auto&&...) {
        // Both calls are made from within a completion, and would deadlock if the client ran it
        // with its mutex held.
        EXPECT_TRUE(CheckUpdateAvailable(nullptr));
        TerminateUpdateAvailableZelnikClient();
        EXPECT_EQ(held.use_count(), 1);
    });
    last.Answer("{}");
    // The third line is the client's destruction, which has to wait until the running completion
    // returns. The pending answer sent after it finds no client, so it leaves no line.
    EXPECT_TRUE(qeltest::WaitUntil([&] { return trace.Count() == 3; }));
    pending.Answer("{}");

    EXPECT_FALSE(CheckUpdateAvailable(mAnswers.Completion()));
    ASSERT_TRUE(qelcore::threads::GetIOBoundExecutor()->Flush(qeltest::kPatience));
    EXPECT_THAT(trace.Lines(), ElementsAre("UpdateAvailableZelnikClient created\n",
                                           fmt::format("Received {} request ID {}\n", kResponseType, last.mID),
                                           "UpdateAvailableZelnikClient destroyed\n"));
}

TEST_F(UpdateAvailableTest, AHostExitsCleanlyWithAQueryPendingOrFromItsCompletion) {
    for (const bool answered : {false, true}) {
        qeltest::ChildProcess host(qeltest::ProgramPath("zelnik_asker"), {kManagerName});
        ASSERT_TRUE(host.WaitForOutput("sent")) << host.Wait();
        const Manager::Query query = mManager->Receive();
        if (answered) {
            query.Answer("{}");
            host.WaitForOutput("never printed"); // returns at its exit; Wait would end its input first
        }
        // Without an answer, Wait ends the host's input, its read returns 0 and that is the exit
        // status. With one, the completion exits with 7.
        const qeltest::Outcome outcome = host.Wait();
        EXPECT_EQ(outcome.mExitCode, answered ? 7 : 0) << outcome;
        EXPECT_EQ(outcome.mErr, "");
    }
}

} // namespace
} // namespace qelappsupport::updateavailable
