// The downloads may: this include passes.
#include <qelappsupport/utility/progress/model/ProgressItem.h>
#include <qelnet/Request.h>
