// The faults that touch memory which is not theirs. Addresses travel as integers, and each access is volatile and in a
// function that is never inlined, so that the compiler can neither see the mistake nor remove it.

#include <qelappsupport/commands/src/FaultInjectionCommands.h>

#include <qelappsupport/commands/src/Arguments.h>
#include <qelcore/allocator/RecycledMemory.h>
#include <qelcore/debug/CrashReport.h>
#include <qelcore/debug/Error.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/debug/Trail.h>
#include <qelcore/threads/NamedThread.h>
#include <qelcore/threads/Shutdown.h>
#include <qelcore/utility/MachineException.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace qelappsupport::commands {
namespace {

namespace debug = qelcore::debug;
namespace exceptions = qelcore::utility::exceptions;
namespace mirel = qelcore::debug::mirel;
using qelcore::utility::Dictionary;

// Crashes

constexpr char kAttributionThreadName[] = "CrashAttributionTest";

// Returns the signal that the crash raised.
int CrashAndReport(Dictionary inReport) {
    // value() relies on ExecutePlain having faulted: there is no branch for a call that returns
    // normally.
    exceptions::MachineException caught = exceptions::CatchMachineException(Crash::ExecutePlain).value();
    inReport.Set(mirel::kCheckpointName, "Machine Exception");
    inReport.Set(mirel::kCheckpointLevel, mirel::kCheckpointLevel_Error);
    inReport.Set(mirel::kCheckpointCategory, mirel::kCheckpointCategory_Exception);
    inReport.Set("exception", caught.mSignal);
    // The report carries the call stack of the caught exception, not the one of this function.
    // Both are moved into Panic and then moved again below, so this counts on Panic not returning.
    if (exceptions::GetShouldCrashOnMachineException()) {
        qelcore::config::Panic(std::move(inReport), std::move(caught.mCallStack));
    }
    mirel::LeaveTrail(std::move(inReport), std::move(caught.mCallStack));
    return caught.mSignal;
}

// Bad accesses

using Address = std::uintptr_t;

// Not hidden from the sanitizers: whether they notice is what these commands are run to find out.
[[gnu::noinline]] void Touch(Address inAddress, bool inWrite) {
    volatile char* const byte = reinterpret_cast<volatile char*>(inAddress);
    if (inWrite) {
        *byte = '!';
    } else {
        [[maybe_unused]] const char value = *byte;
    }
}

// Describes memory by bare numbers and owns nothing. A copy of mBegin can therefore be kept after
// the memory is gone, which ExecuteUseAfterFree depends on.
struct Block {
    Block(const void* inBegin, std::size_t inSize) : mBegin(reinterpret_cast<Address>(inBegin)), mSize(inSize) {}

    Address mBegin;
    std::size_t mSize;
};

using Borrower = std::function<void(Block)>;

constexpr std::size_t kSmallSize = 32;
constexpr std::size_t kHeapSize = 4 << 10;
constexpr std::size_t kRecycledSize = 1 << 20; // The recycler keeps only large blocks.

// The text is what puts this array in the data segment; its neighbour has no initializer and so
// belongs to bss. Removing the text would make both the same case.
char sInitialized[kSmallSize] = "initialized";
char sUninitialized[kSmallSize];

// Lends the first byte of the machine code of Touch. With a size of 1, an overrun reaches the
// second byte of that function and an underrun the byte in front of it.
void LendText(const Borrower& inBorrower) {
    inBorrower({reinterpret_cast<const void*>(&Touch), 1});
}

// The array lives while the borrower runs. Its stack frame is given up on return, which is why the
// table marks this type as freed.
void LendStack(const Borrower& inBorrower) {
    char local[kSmallSize] = {};
    inBorrower({local, sizeof local});
}

template <std::size_t kSize>
void LendHeap(const Borrower& inBorrower) {
    // The temporary unique_ptr lasts until the end of the full expression, so the block exists
    // during the whole call to the borrower and is deleted straight after it.
    inBorrower({std::make_unique<char[]>(kSize).get(), kSize});
}

void LendRecycled(const Borrower& inBorrower) {
    // The memory is made from a string of 1 << 20, that is 1048576, zero bytes. It is released
    // when this function returns, after the borrower is done.
    const qelcore::allocator::RecycledMemory memory(std::string(kRecycledSize, '\0'));
    inBorrower({memory.data(), memory.size()});
}

// Ties a name that the user can type to a function that obtains the memory, lends it and gives it
// up on return. Where mIsFreed is false, the memory is code or static storage that outlives the
// call, so there is no "after free" for it.
struct MemoryType {
    std::u16string_view mName;
    void (*mLend)(const Borrower&);
    bool mIsFreed; // once it has been lent
};

constexpr MemoryType kMemoryTypes[] = {
    {u"text", LendText, false},
    {u"data",
     [](const Borrower& inBorrower) {
         inBorrower({sInitialized, kSmallSize});
     },
     false},
    {u"bss",
     [](const Borrower& inBorrower) {
         inBorrower({sUninitialized, kSmallSize});
     },
     false},
    {u"heap", LendHeap<kHeapSize>, true},
    {u"stack", LendStack, true},
    {u"sba", LendHeap<kSmallSize>, true}, // Small blocks have no allocator of their own here.
    {u"recycler", LendRecycled, true},
};

// Null if there is none of that name.
const MemoryType* FindMemoryType(std::u16string_view inName) {
    // The comparison is exact in case and blanks: "heap" is found, "Heap" and " heap" are not.
    const auto found = std::ranges::find(kMemoryTypes, inName, &MemoryType::mName);
    return found == std::end(kMemoryTypes) ? nullptr : found;
}

// The complaint goes to the trace and not to the command's output, so the user sees nothing on the
// console unless the category is traced.
void TraceInvalid(std::string_view inCategory, const char* inComplaint, std::u16string_view inText) {
    QEL_TRACE(5, inCategory, inComplaint + qelcore::string::UTF16to8(inText) + '\n');
}

// Reads "<read|write> <memory type>", or complains in the category.
void ParseAccess(std::u16string_view inArguments, std::string_view inCategory,
                 const std::function<void(bool inWrite, std::u16string_view inMemoryType)>& inAccess) {
    // The blank is part of the prefix, so "write" alone is refused here, whereas "write text"
    // passes "text" on. The memory type is not checked at this point; that is left to inAccess.
    if (const auto toRead = After(inArguments, u"read ")) {
        inAccess(false, *toRead);
    } else if (const auto toWrite = After(inArguments, u"write ")) {
        inAccess(true, *toWrite);
    } else {
        TraceInvalid(inCategory, "Invalid Arguments: ", inArguments);
    }
}

void ExecuteBadAccess(bool inPast, bool inWrite, std::u16string_view inMemoryType) {
    const MemoryType* const type = FindMemoryType(inMemoryType);
    if (type == nullptr) {
        return TraceInvalid("qelappsupport.commands.BadAccess", "Invalid Argument: ", inMemoryType);
    }
    // An overrun hits the first byte after the block and an underrun the last byte before it: for
    // 32 bytes at address 1000 these are 1032 and 999. The access is made inside the borrower,
    // while the block itself still exists.
    type->mLend([=](Block inBlock) { Touch(inPast ? inBlock.mBegin + inBlock.mSize : inBlock.mBegin - 1, inWrite); });
}

constexpr std::string_view kUseAfterFreeCategory = "qelappsupport.commands.UseAfterFree";

// Refuses known types that are never freed, such as "text" or "bss", with the same complaint as
// unknown ones.
void ExecuteUseAfterFree(bool inWrite, std::u16string_view inMemoryType) {
    const MemoryType* const type = FindMemoryType(inMemoryType);
    if (type == nullptr || !type->mIsFreed) {
        return TraceInvalid(kUseAfterFreeCategory, "Invalid Argument: ", inMemoryType);
    }
    Address freed = 0;
    // Just the number leaves the borrower. By the time mLend returns the memory has been given up,
    // and the access that follows goes to its first byte.
    type->mLend([&](Block inBlock) { freed = inBlock.mBegin; });
    Touch(freed, inWrite);
}

// The lines that the usage texts share.
constexpr std::string_view kAccessSynopsis = "<access type> <memory type>";
constexpr std::string_view kTextForm = "<read|write> text    # Tries to read/write to the TEXT (or Code) segment.";
constexpr std::string_view kBeforeHeapForm =
    "<read|write> heap    # Tries to read/write before a memory region allocated on the heap.";
constexpr std::string_view kBeforeStackForm =
    "<read|write> stack   # Tries to read/write before a memroy region allocated on the stack";
constexpr std::string_view kBeforeSmallBlockForm =
    "<read|write> sba     # Tries to read/write before a memory region allocated by the Small Block Allocator.";
constexpr std::string_view kRecyclerForm =
    "<read|write> recycler # Tries to read/write past a memory region allocated by the MemoryRecycler.";

} // namespace

// "catch" is looked for first and anywhere in the arguments, so "finally catch" ends in
// ExecuteCatch. "finally" has to come at the beginning, and "always" without "catch" has no
// effect: that is a plain crash.
void Crash::Execute(const UTF16String& inArguments, UTF16OutputStream&) {
    if (Contains(inArguments, u"catch")) {
        Contains(inArguments, u"always") ? ExecuteCatchAlways() : ExecuteCatch();
    } else if (BeginsWith(inArguments, u"finally")) {
        ExecuteFinally();
    } else {
        ExecutePlain();
    }
}

// Ignores the arguments, so the "quit." and "thread." variants crash plainly even when given
// "catch" or "finally".
Action Crash::Prepare(const UTF16String&, UTF16OutputStream&) const {
    return ExecutePlain;
}

// Hidden from the sanitizers, which would end the process before the processor could object.
__attribute__((noinline, no_sanitize("address", "thread", "undefined"))) void Crash::ExecutePlain() {
    // The pointer is itself volatile, so its value has to be loaded at run time. Otherwise the
    // compiler could see the null, treat the write as undefined and drop it.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 0;
}

// The caught exception is discarded: no trail is left, and the command returns as if nothing had
// happened.
void Crash::ExecuteCatchAlways() {
    exceptions::CatchMachineException(ExecutePlain);
}

void Crash::ExecuteCatch() {
    CrashAndReport(debug::CreateDebugDictionary({{"extra", "Crashing from the console command"}}));
}

// Leaves the report first and then raises the caught signal again, for example 11 after a
// segmentation fault, so that the signal still takes its usual course.
void Crash::ExecuteFinally() {
    std::raise(CrashAndReport(debug::CreateDebugDictionary()));
}

// The setup is done on the first run and skipped on later ones, while a new thread is started each
// time. That thread is detached, so the action returns without waiting for the crash.
Action CrashWithAttribution::Prepare(const UTF16String&, UTF16OutputStream&) const {
    return [] {
        static std::once_flag sOnce;
        std::call_once(sOnce, [] {
            qelcore::config::InstallCrashAttributionFunction(ConfirmCrashingThread);
            // A host that quits right after the command would otherwise outrun the crash.
            qelcore::threads::CallAtExit([] { std::this_thread::sleep_for(std::chrono::seconds(5)); });
        });
        qelcore::threads::CreateNamedThread(kAttributionThreadName, Crash::ExecutePlain).detach();
    };
}

void CrashWithAttribution::ConfirmCrashingThread() {
    // The name is the link to the thread that the action started. On a thread with another name
    // nothing is left in the trail.
    if (qelcore::threads::GetCurrentThreadName() == kAttributionThreadName) {
        mirel::LeaveTrail({{mirel::kCheckpointLevel, mirel::kCheckpointLevel_Error},
                           {mirel::kCheckpointCategory, "crashattribution"},
                           {mirel::kCheckpointName, "Successfully confirmed crashing thread name"}},
                          debug::CaptureCallStack());
    }
}

Action CrashWithContext::Prepare(const UTF16String& inArguments, UTF16OutputStream&) const {
    // "skip" is looked up now and captured as a bool, so the action needs nothing of inArguments
    // when it runs later.
    return [skip = Contains(inArguments, u"skip")] {
        // Both contexts are in force at the moment of the crash. They share "scope" and
        // "helpfulValue", the latter with different values, while "moreInfo" and "extra" occur in
        // one of them each. With "skip" they are just entered and left again.
        const debug::ScCrashContext outer(
            debug::CreateDebugDictionary({{"scope", 1}, {"helpfulValue", false}, {"moreInfo", "all the info"}}));
        const debug::ScCrashContext inner(debug::CreateDebugDictionary(
            {{"scope", 1}, {"helpfulValue", true}, {"extra", "extra, read all about it"}}));
        if (!skip) {
            Crash::ExecutePlain();
        }
    };
}

Action BufferOverrun::Prepare(const UTF16String& inArguments, UTF16OutputStream& ioOutput) const {
    if (!inArguments.empty()) {
        // bind_front stores a copy of the arguments in the action, which may run at quit or on
        // another thread, when the caller's string no longer exists.
        return std::bind_front(ExecuteCommand, inArguments);
    }
    WriteUsage(
        ioOutput, kName, kAccessSynopsis,
        {kTextForm, "<read|write> data    # Tries to read/write past an Initialized variable.",
         "<read|write> bss     # Tries to read/write past an Uninitialized variable.",
         "<read|write> heap    # Tries to read/write past a memory region allocated on the heap.",
         "<read|write> stack   # Tries to read/write past a memroy region allocated on the stack",
         "<read|write> sba     # Tries to read/write past a memory region allocated by the Small Block Allocator.",
         kRecyclerForm});
    // The empty action tells the caller that there is nothing to run.
    return {};
}

void BufferOverrun::ExecuteCommand(const UTF16String& inArguments) {
    // Binding true fixes inPast; the two parameters that are left, inWrite and inMemoryType, are
    // the ones that ParseAccess supplies.
    ParseAccess(inArguments, "qelappsupport.commands.BuffrOverrun", std::bind_front(ExecuteBadAccess, true));
}

Action BufferUnderrun::Prepare(const UTF16String& inArguments, UTF16OutputStream& ioOutput) const {
    if (!inArguments.empty()) {
        return std::bind_front(ExecuteCommand, inArguments);
    }
    WriteUsage(ioOutput, kName, kAccessSynopsis,
               {kTextForm, "<read|write> data    # Tries to read/write before an Initialized variable.",
                "<read|write> bss     # Tries to read/write before an Uninitialized variable.", kBeforeHeapForm,
                kBeforeStackForm, kBeforeSmallBlockForm, kRecyclerForm});
    return {};
}

void BufferUnderrun::ExecuteCommand(const UTF16String& inArguments) {
    // Here inPast is bound to false, so the access falls before the block.
    ParseAccess(inArguments, "qelappsupport.commands.BufferUnderrun", std::bind_front(ExecuteBadAccess, false));
}

Action UseAfterFree::Prepare(const UTF16String& inArguments, UTF16OutputStream& ioOutput) const {
    if (!inArguments.empty()) {
        return std::bind_front(ExecuteCommand, inArguments);
    }
    // Lists the four types whose mIsFreed is true; text, data and bss would be refused.
    WriteUsage(ioOutput, kName, kAccessSynopsis,
               {kBeforeHeapForm, kBeforeStackForm, kBeforeSmallBlockForm, kRecyclerForm});
    return {};
}

void UseAfterFree::ExecuteCommand(const UTF16String& inArguments) {
    ParseAccess(inArguments, kUseAfterFreeCategory, ExecuteUseAfterFree);
}

} // namespace qelappsupport::commands
