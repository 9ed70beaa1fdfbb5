/*
 * Offers the spell checker of the operating system to scripts through class methods, so no object
 * is needed to use it. Checking a text runs on a background executor and answers through a
 * promise, while candidates and added words are handled directly in the call. FindMistakes writes
 * its ranges with the same two keys that ReadPosition reads, so a script can hand a range it
 * received straight back to getCandidates.
 */
#include <qelappsupport/scripting/SpellcheckScriptObject.h>

#include <qelappsupport/scripting/src/Namespace.h>
#include <qelcore/string/Spellcheck.h>
#include <qelcore/threads/Executor.h>
#include <qelcore/threads/ReplaceableFunction.h>
#include <qelcore/utility/Immortal.h>
#include <qelscripting/NativePromise.h>
#include <qelscripting/ScriptObjectDefinition.h>

#include <limits>
#include <optional>

namespace qelappsupport::feature::scripting {
namespace {

namespace spelling = qelcore::string::spellcheck;
using qelcore::UTF16String;

constexpr char kStartKey[] = "start";
constexpr char kEndKey[] = "end";

qelscripting::Array FindMistakes(const UTF16String& inText) {
    qelscripting::Array ranges;
    // Without a checker the array stays empty, just as for a text without mistakes. A script that
    // must tell the two apart has spellcheckSupported for it.
    if (const auto checker = spelling::CreateSpellChecker()) {
        for (const auto& [start, end] : checker->Check(inText)) {
            // Built in place: moving a Value in makes GCC 12 at -O3 warn of a function that it does not hold.
            ranges.emplace_back(
                qelscripting::AnonObject{{kStartKey, static_cast<double>(start)}, {kEndKey, static_cast<double>(end)}});
        }
    }
    return ranges;
}

// Nothing unless the property is a number that could be a place in a text.
std::optional<int> ReadPosition(const qelscripting::PropList& inRange, std::string_view inKey) {
    const qelscripting::Value value = inRange.GetValue(inKey);
    const double* number = std::get_if<double>(&value);
    // The range is tested before the cast, because converting a double that does not fit into an
    // int is undefined. NaN fails the first comparison, -1 as well, and 3.7 passes and becomes 3.
    // A value of another type makes get_if return null, which is tested first.
    if (number && *number >= 0 && *number <= std::numeric_limits<int>::max()) {
        return static_cast<int>(*number);
    }
    return std::nullopt;
}

// The members take a language, but it is always the application's that counts.
struct SpellcheckScriptObject final : qelscripting::ScriptObject {
    static constexpr std::string_view kClassName = "Spellcheck";
    static constexpr std::string_view kDocumentation = "Interface to OS spellcheck operations";

    static void DefineScriptObject(qelscripting::definition::ScriptObjectDefinition<SpellcheckScriptObject>& ioClass) {
        ioClass.SetNamespace(kScriptNamespace);
        ioClass.SetNamespace(kClassName);
        ioClass.RegisterClassMethod("spellcheckSupported", spelling::SpellcheckSupported, {},
                                    "Returns true if spell checking is supported on this OS and configuration.");
        ioClass.RegisterClassMethod("checkSpelling", CheckSpelling, {"text", "language"},
                                    "Check spelling for a word. Returns a promise to the results.");
        ioClass.RegisterClassMethod("getCandidates", GetCandidates, {"text", "startEnd", "language"},
                                    "Return a list of candidate words to replace a given substring");
        ioClass.RegisterClassMethod("addWord", AddWord, {"text", "language"}, "Add word to the specified language set");
    }

    static qelscripting::NativePromiseP CheckSpelling(qelscripting::ContextHdl inContextHdl, const UTF16String& inText,
                                                      const UTF16String&) {
        auto promise = std::make_shared<qelscripting::NativePromise>(inContextHdl);
        // The task can run after this function has returned, so it holds its own copy of the text
        // and shares the promise with the caller. A capture by reference would dangle.
        qelcore::threads::CreateCPUBoundExecutor()->Post([promise, inText] { promise->Resolve(FindMistakes(inText)); });
        return promise;
    }

    static std::vector<UTF16String> GetCandidates(const UTF16String& inText, const qelscripting::PropList& inStartEnd,
                                                  const UTF16String&) {
        const auto start = ReadPosition(inStartEnd, kStartKey);
        const auto end = ReadPosition(inStartEnd, kEndKey);
        // Both ends are needed. If either is missing or unusable, the script gets an empty list
        // and not an error.
        return start && end ? spelling::GetCandidates(inText, {*start, *end}) : std::vector<UTF16String>();
    }

    // Answers false also when it has added the word.
    static bool AddWord(const UTF16String& inText, const UTF16String&) {
        // An empty text is dropped here and does not reach the dictionary.
        if (!inText.empty()) {
            spelling::AddWord(inText);
        }
        return false;
    }
};

const qelscripting::factory::ScriptObjectDefinitionRegistrar<SpellcheckScriptObject> sRegistrar;

} // namespace

void spellcheck::SetSpellcheckEnabledCallbacks(const std::function<bool()>& inGetEnabled,
                                               const std::function<void(bool)>& inSetEnabled) {
    struct Callbacks {
        qelcore::threads::ReplaceableFunction<std::function<bool()>> mGetSpellcheckEnabledFxn;
        qelcore::threads::ReplaceableFunction<std::function<void(bool)>> mSetSpellcheckEnabledFxn;
    };
    // Created by the first call and shared by all later ones, each of which replaces both
    // functions. The two are set one after the other, not in a single step.
    static qelcore::utility::Immortal<Callbacks> sCallbacks;

    sCallbacks->mGetSpellcheckEnabledFxn.Set(inGetEnabled);
    sCallbacks->mSetSpellcheckEnabledFxn.Set(inSetEnabled);
}

} // namespace qelappsupport::feature::scripting
