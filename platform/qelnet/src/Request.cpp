#include <qelnet/Request.h>

#include <array>

namespace qelnet {

std::string_view GetMethodName(Method inMethod) {
    constexpr std::array<std::string_view, 6> kNames{"GET", "HEAD", "PUT", "POST", "PATCH", "DELETE"};
    return kNames.at(static_cast<std::size_t>(inMethod));
}

} // namespace qelnet
