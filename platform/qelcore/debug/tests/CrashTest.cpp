/*
 * Tests that a memory fault is caught by the innermost scope of its own thread, and that an
 * uncaught one is reported with that thread's open contexts before the host's handler takes over.
 * The scenarios that end the process run in a death test's child.
 */
#include <qelcore/debug/CrashReport.h>
#include <qelcore/utility/MachineException.h>

#include <gmock/gmock.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace qelcore::debug {
namespace {

using testing::AllOf;
using testing::ExitedWithCode;
using testing::HasSubstr;
using testing::KilledBySignal;
using testing::Not;
using utility::exceptions::CatchMachineException;

// Writes to a page without access rights, which raises SIGSEGV; volatile keeps the compiler from
// dropping the write.
void TouchForbiddenPage() {
    *static_cast<volatile char*>(::mmap(nullptr, 1, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) = 1;
}

// In a death test's child: takes the signal away from any sanitizer, and leaves no core file.
void HandleBadAccessWith(void (*inHandler)(int), int inFlags = 0) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction action {};
    action.sa_handler = inHandler;
    action.sa_flags = inFlags;
    ::sigaction(SIGSEGV, &action, nullptr);
}

TEST(CrashTest, TheInnermostScopeCatchesEachFault) {
    const auto outer = CatchMachineException([] {
        EXPECT_FALSE(CatchMachineException([] {}));
        EXPECT_THROW(CatchMachineException([] { throw std::runtime_error("passes"); }), std::runtime_error);
        EXPECT_TRUE(CatchMachineException(TouchForbiddenPage));
        // The inner scopes have closed, so this fault ends the outer body, and the line after it
        // must not be reached.
        TouchForbiddenPage();
        ADD_FAILURE() << "went on after the fault";
    });
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->mSignal, SIGSEGV);
    EXPECT_FALSE(outer->mCallStack.empty());
}

TEST(CrashDeathTest, AScopeCatchesNeitherASentSignalNorAnotherThreadsFault) {
    const auto runInScope = [](const std::function<void()>& inBody) {
        HandleBadAccessWith(SIG_DFL);
        CatchMachineException(inBody);
    };
    EXPECT_EXIT(runInScope([] { std::raise(SIGSEGV); }), KilledBySignal(SIGSEGV), "Crash: SIGSEGV");
    EXPECT_EXIT(runInScope([] { std::thread(TouchForbiddenPage).join(); }), KilledBySignal(SIGSEGV), "Crash: SIGSEGV");
}

TEST(CrashDeathTest, ReportsTheOpenContextsOfTheCrashingThreadAndThenCallsTheHostsHandler) {
    const auto crash = [](void (*inHandler)(int), int inFlags) {
        // Comes before the first context, since pushing one installs the crash handler, which a
        // later sigaction would replace.
        HandleBadAccessWith(inHandler, inFlags);
        const ScCrashContext elsewhere({{"job", "elsewhere"}});
        std::thread([] {
            const ScCrashContext open({{"job", "open"}, {"path", utility::DictionaryValue::Sensitive("secret")}});
            { const ScCrashContext closed({{"job", "closed"}}); }
            TouchForbiddenPage();
        }).join();
    };
    const testing::Matcher<const std::string&> report =
        AllOf(HasSubstr("Crash: SIGSEGV\nCrash context\n    job: open\n    path: <redacted>\n"),
              Not(HasSubstr("closed")), Not(HasSubstr("elsewhere")));
    // The exit code 7 shows that the host's handler ran.
    EXPECT_EXIT(crash([](int) { ::_exit(7); }, 0), ExitedWithCode(7), report);
    // This handler returns, so the write faults again; SA_RESETHAND asks for the default action by
    // then, which kills the process.
    EXPECT_EXIT(crash([](int) {}, SA_RESETHAND), KilledBySignal(SIGSEGV), report);
    // Linux does not let a real fault be ignored, so the process dies here too.
    EXPECT_EXIT(crash(SIG_IGN, 0), KilledBySignal(SIGSEGV), report);
}

} // namespace
} // namespace qelcore::debug
