#include <qelappsupport/presets/src/NameLimit.h>

#include <unistd.h>

#include <climits>

namespace qelappsupport::presets {

// Encrypted folders allow less than usual. File systems that count characters report more than they take.
std::size_t GetNameLimit(const qelcore::filesupport::Dir& inDir) {
    const long limit = ::pathconf(inDir.Path().c_str(), _PC_NAME_MAX);
    return limit > 0 && limit < NAME_MAX ? static_cast<std::size_t>(limit) : NAME_MAX;
}

} // namespace qelappsupport::presets
