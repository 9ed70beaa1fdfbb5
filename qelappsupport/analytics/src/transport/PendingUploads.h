// Quitting stops the network within milliseconds, which would cancel the events that a quit itself gives rise to, such
// as the samplers' summaries. So an orderly quit first waits, briefly, for the uploads that are under way.
#pragma once

#include <qelnet/Request.h>

namespace qelappsupport::analytics {

// A completion that ignores the answer. Its request is waited for until the last copy of it is gone. Any thread.
qelnet::CompletionFunction TrackUpload();

} // namespace qelappsupport::analytics
