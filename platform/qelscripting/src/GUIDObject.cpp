#include <qelscripting/ScriptObjectDefinition.h>

namespace qelscripting::dom {
namespace {

using qelcore::Guid;

// In no namespace: scripts get these from members and give them back.
class GUIDObject final : public ScriptObject, public ScriptCastInterface<Guid> {
public:
    static constexpr std::string_view kClassName = "Guid";
    static constexpr std::string_view kDocumentation = "A 128-bit identifier.";

    static void DefineScriptObject(definition::ScriptObjectDefinition<GUIDObject>& ioClass) {
        ioClass.RegisterMethod("toString", &Guid::AsUTF8String, {}, "The identifier as 36 characters.");
    }

    void Initialize(const Guid& inGuid) { mGuid = inGuid; }
    const Guid& GetNativeObject() const { return mGuid; }
    Guid GetCastValue() const override { return mGuid; }

    bool IsEqual(const ScriptObjectP& inOther) const override {
        const auto* other = dynamic_cast<const GUIDObject*>(inOther.get());
        return other && other->mGuid == mGuid;
    }

private:
    Guid mGuid;
};

const factory::ScriptObjectDefinitionRegistrar<GUIDObject> kRegistrar;

} // namespace

ScriptObjectP CreateGUIDObject(const Guid& inGuid, ContextHdl inContextHdl) {
    return utils::CreateScriptObject<GUIDObject>(inContextHdl, inGuid);
}

} // namespace qelscripting::dom
