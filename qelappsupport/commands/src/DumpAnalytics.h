// The developer's window on the analytics pipeline: traces the events that go by, reports the user's and the SDK's
// state, and times a burst of test events.
#pragma once

#include <qelcore/console/Command.h>

#include <boost/signals2/connection.hpp>

#include <mutex>

namespace qelappsupport::commands {

// Thread-safe. A trace lasts until the next run, whatever its argument, or until the object is destroyed.
class DumpAnalytics final : public qelcore::console::Command {
public:
    using Command::Command;
    void Execute(const qelcore::UTF16String& inArguments, qelcore::UTF16OutputStream& ioOutput) override;

private:
    void ReplaceTrace(const boost::signals2::connection& inTrace);

    std::mutex mMutex; // Guards mTrace.
    boost::signals2::scoped_connection mTrace;
};

} // namespace qelappsupport::commands
