// The core includes nothing else of the project.
#include <qelnet/Request.h>
