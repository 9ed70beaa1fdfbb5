/*
 * Loads settings from a JSON object, whose nested names become dotted keys. The changes are
 * collected first and applied only when the whole object has passed, so an array anywhere in it
 * leaves the settings untouched.
 */
#include <qelcore/config/Settings.h>

#include <qelcore/serialization/JSON.h>

namespace qelcore::config {
namespace {

using namespace serialization;

// Keys with their new values; none for a key to erase.
using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

void Flatten(const grammar::object& inObject, const std::string& inPrefix, Changes& ioChanges) {
    for (const auto& [name, value] : inObject) {
        const std::string key = inPrefix + name;
        if (IsObject(*value)) {
            // {"a": {"b": 1}} sets "a.b" to "1".
            Flatten(AsObject(*value), key + '.', ioChanges);
        } else if (value->type() == typeid(grammar::array)) {
            throw std::runtime_error("The setting \"" + key + "\" cannot be an array.");
        } else if (value->empty()) {
            ioChanges.emplace_back(key, std::nullopt);
        } else {
            // A string is stored without quotes; other values are stored as their JSON text.
            const auto* const text = boost::any_cast<UTF8String>(value.get());
            ioChanges.emplace_back(key, text ? *text : GetJSONUTF8String(*value));
        }
    }
}

} // namespace

void Settings::LoadJSON(std::string_view inJSON) {
    const JSONValue root = JSONParseOrThrow(inJSON);
    if (!IsObject(root)) {
        throw std::runtime_error("The settings are not a JSON object.");
    }

    Changes changes;
    Flatten(AsObject(root), "", changes);
    for (const auto& [key, value] : changes) {
        // Each change takes the lock by itself, so another thread can see some of them before the
        // rest.
        value ? Set(key, *value) : Erase(key);
    }
}

} // namespace qelcore::config
