#include <qelappsupport/analytics/src/transport/DictionaryParser.h>

#include <qelcore/debug/Assert.h>
#include <qelcore/serialization/JSON.h>

namespace qelappsupport::analytics {
namespace {

using namespace qelcore::serialization;

// A node, and the nodes around it from which it inherits.
struct Scope {
    const grammar::object& mNode;
    const Scope* mOuter;

    std::string Inherit(std::string_view inAttribute) const {
        if (const JSONValue* value = GetVariantInObject(mNode, inAttribute)) {
            return FromJSON<std::string>(*value);
        }
        return mOuter ? mOuter->Inherit(inAttribute) : std::string();
    }
};

Routing ParseRouting(std::string_view inText) {
    QEL_ASSERT_AS(!inText.empty(), "!stewardShipLevelStr.empty()",
                  "Missing required attribute (or invalid route): routing");
    if (inText == "GLOBAL_APPROVED") {
        return Routing::GLOBAL_APPROVED;
    }
    return inText == "LOCAL" ? Routing::LOCAL : Routing::NO_ROUTING;
}

ZRMValidator::DataValidator ParseRule(const Scope& inLeaf) {
    ZRMValidator::DataValidator rule;
    rule.mEventPath = ZRMValidator::BuildEventPath(inLeaf.Inherit("workflow"), inLeaf.Inherit("subcategory"),
                                                   inLeaf.Inherit("type"), inLeaf.Inherit("subtype"));
    if (const JSONValue* keys = GetVariantInObject(inLeaf.mNode, "data")) {
        for (const JSONValuePtr& key : AsArray(*keys)) {
            rule.mRequiredKeys.emplace(FromJSONOrEmpty<std::string>(*key));
        }
    }
    rule.mRouting = ParseRouting(inLeaf.Inherit("routing"));
    return rule;
}

// The JSON reader's limit on nesting bounds the recursion.
void ParseNodes(const JSONValue& inNodes, const Scope* inOuter, ZRMValidator::DataValidatorList& ioRules) {
    for (const JSONValuePtr& node : AsArray(inNodes)) {
        const Scope scope{AsObject(*node), inOuter};
        if (const JSONValue* children = GetVariantInObject(scope.mNode, "children")) {
            ParseNodes(*children, &scope, ioRules);
        } else {
            ioRules.push_back(ParseRule(scope));
        }
    }
}

} // namespace

ZRMValidator::DataValidatorList ParseDictionary(std::string_view inText) {
    ZRMValidator::DataValidatorList rules;
    if (const JSONValuePtr root = JSONParse(inText); root && IsObject(*root)) {
        if (const JSONValue* events = GetVariantInObject(*root, "Events")) {
            ParseNodes(*events, nullptr, rules);
        }
    }
    return rules;
}

} // namespace qelappsupport::analytics
