// What ThreadSanitizer needs to know about JavaScriptCore. Linked into programs, and only in a build that uses it.

#include <csignal>

// The engine exports this, but its installed headers leave it out.
extern "C" bool JSConfigureSignalForGC(int);

// The engine is not instrumented, so the sanitizer sees its calls of the C library but not the locks that order them.
// Only those calls are ignored: a race in native code that a script has called is still reported.
extern "C" [[gnu::visibility("default")]] const char* __tsan_default_suppressions() {
    return "called_from_lib:libjavascriptcoregtk\n"
           "signal:libjavascriptcoregtk\n";
}

namespace {

// The garbage collector stops a thread with a signal and waits for its answer. The sanitizer holds SIGUSR1 back until
// the thread next calls the C library, which one that waits for the collector never does. It passes SIGSYS on at once.
[[gnu::constructor]] void ChooseCollectorSignal() {
    JSConfigureSignalForGC(SIGSYS);
}

} // namespace
