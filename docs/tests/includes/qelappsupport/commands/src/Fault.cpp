// Commands may not reach the network.
#include <qelcore/threads/Executor.h>
#include <qelnet/Request.h>
