// The named, typed values that a host's `main` hands to `Application`, and through it to whoever observes the
// process's begin:
//
//     Application application({{kAppShortName, "Editor"}, {kAppMajorVersion, 3}, {kAppMinorVersion, 1}});
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qelcore::config {

using ParamID = std::string_view;

inline constexpr ParamID kAppShortName = "qelcore.AppShortName";       // text
inline constexpr ParamID kAppMajorVersion = "qelcore.AppMajorVersion"; // int
inline constexpr ParamID kAppMinorVersion = "qelcore.AppMinorVersion"; // int
inline constexpr ParamID kAppIsHeadless = "qelcore.AppIsHeadless";     // bool

class Parameters {
public:
    using Value = std::variant<bool, int, std::string>;

    Parameters() = default;
    Parameters(std::initializer_list<std::pair<ParamID, Value>> inValues) : mValues(inValues.begin(), inValues.end()) {}

    void Set(ParamID inName, Value inValue) { mValues.insert_or_assign(std::string(inName), std::move(inValue)); }

    // Nothing if the parameter is absent or holds another type.
    template <typename T>
    std::optional<T> Find(ParamID inName) const {
        const auto found = mValues.find(inName);
        if (found == mValues.end() || !std::holds_alternative<T>(found->second)) {
            return std::nullopt;
        }
        return std::get<T>(found->second);
    }

private:
    std::map<std::string, Value, std::less<>> mValues;
};

} // namespace qelcore::config
