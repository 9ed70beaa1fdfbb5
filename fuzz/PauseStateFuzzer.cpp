// Any text either is refused with an exception or gives a state that survives being written and read again. Checking
// that state as one given to a resume throws nothing but its refusal.

#include <qelappsupport/http/src/HTTPDownloadState.h>
#include <qelcore/debug/Assert.h>

#include <cstdlib>
#include <exception>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    using namespace qelappsupport::http;
    const qelcore::debug::ScDisableAsserts quiet;

    HTTPDownloadState state;
    try {
        state = ReadDownloadStateJSON({reinterpret_cast<const char*>(inData), inSize});
    } catch (const std::exception&) {
        return 0;
    }
    if (ReadDownloadStateJSON(WriteDownloadStateJSON(state)) != state) {
        std::abort();
    }
    try {
        CheckDownloadState(state, state.mOutput);
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
