#include <qelscripting/ScriptDefinitions.h>

#include <qelcore/debug/Assert.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <algorithm>

namespace qelscripting::definition {

Value Member::Invoke(const Call& inCall) const {
    QEL_REQUIRE(mThreadOption != ThreadOption::kMainThread || qelcore::threads::CurrentThreadIsMainThread(),
                fmt::format("{} runs on the main thread only", mName));
    return mFunction(*this, inCall);
}

ScriptDefinitions& ScriptDefinitions::GetInstance() {
    static qelcore::utility::Immortal<ScriptDefinitions> sInstance;
    return *sInstance;
}

void ScriptDefinitions::AddObjectDefinition(Creator inCreator) {
    const std::lock_guard lock(mMutex);
    mCreators.push_back(inCreator);
}

std::vector<const ScriptObjectDefinitionBase*> ScriptDefinitions::GetObjectDefinitions() {
    const std::lock_guard lock(mMutex);
    RunCreators();
    std::vector<const ScriptObjectDefinitionBase*> definitions;
    definitions.reserve(mDefinitions.size());
    for (const ScriptObjectDefinitionBase& definition : mDefinitions) {
        definitions.push_back(&definition);
    }
    return definitions;
}

const ScriptObjectDefinitionBase* ScriptDefinitions::Find(std::string_view inClassName) {
    const std::lock_guard lock(mMutex);
    RunCreators();
    const auto found = std::ranges::find(mDefinitions, inClassName, &ScriptObjectDefinitionBase::mClassName);
    return found == mDefinitions.end() ? nullptr : &*found;
}

void ScriptDefinitions::RunCreators() {
    while (mDefinitions.size() < mCreators.size()) {
        mDefinitions.push_back(mCreators[mDefinitions.size()]());
    }
}

} // namespace qelscripting::definition
