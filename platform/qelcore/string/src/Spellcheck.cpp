/*
 * Finds the dictionary for the application's language, loads it once for the process, and uses it
 * to check words, suggest others and add new ones. ICU splits the text into words and converts
 * them to the dictionary's own encoding, since hunspell works on bytes. Each request looks for the
 * file anew, so it follows the current settings, while loaded dictionaries are kept by path and
 * shared between callers. One mutex guards that table, and another in each dictionary guards
 * hunspell and the converter.
 */
#include <qelcore/string/Spellcheck.h>

#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/string/src/DictionaryFolders.h>
#include <qelcore/utility/Immortal.h>

#include <hunspell.hxx>
#include <unicode/ubrk.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

namespace qelcore::string::spellcheck {
namespace {

namespace fs = std::filesystem;

// Hunspell keeps the length of a word in one byte.
constexpr std::size_t kMaxWordBytes = 255;

// A dictionary is two files, NAME.dic and NAME.aff; it is known here by the first.
fs::path GetAffixFile(fs::path inDictionary) {
    return inDictionary.replace_extension(".aff");
}

bool IsReadable(const fs::path& inDictionary) {
    return std::ifstream(inDictionary) && std::ifstream(GetAffixFile(inDictionary));
}

// The names to try for "de_AT": that, "de", "de_DE", then those of the other regions that the folders have.
std::vector<std::string> ListNames(const std::string& inLocale, const std::vector<fs::path>& inFolders) {
    const std::string language = inLocale.substr(0, inLocale.find_first_of("_-"));
    std::set<std::string> regional;
    for (const fs::path& folder : inFolders) {
        // With an error code, a folder that is missing or cannot be read ends the loop instead of
        // throwing.
        std::error_code error;
        for (fs::directory_iterator entry(folder, error), end; entry != end; entry.increment(error)) {
            if (const std::string name = entry->path().stem(); name.starts_with(language + '_')) {
                // The .dic and .aff files share a stem, and folders may hold the same names; the
                // set keeps one of each.
                regional.insert(name);
            }
        }
    }
    std::vector<std::string> names{inLocale, language, language + '_' + UpperCase(language)};
    names.insert(names.end(), regional.begin(), regional.end());
    return names;
}

std::optional<fs::path> FindDictionary() {
    const fs::path chosenFolder = kSpellingFolder.Get();
    const auto folders = chosenFolder.empty() ? GetSystemDictionaryFolders() : std::vector{chosenFolder};
    // Names form the outer loop, so a better name in a later folder wins: de_AT in the system's
    // folder comes before de in the user's.
    for (const std::string& name : ListNames(config::kApplicationLanguage.Get(), folders)) {
        for (const fs::path& folder : folders) {
            if (const fs::path dictionary = folder / (name + ".dic"); IsReadable(dictionary)) {
                return dictionary;
            }
        }
    }
    return std::nullopt;
}

// Numbers, and the scripts that are written without blanks, are not spelt.
std::vector<Range> FindWords(std::u16string_view inText) {
    // ICU takes the length as a 32-bit integer, and a range holds its positions as int.
    if (inText.size() > std::numeric_limits<std::int32_t>::max()) {
        throw std::length_error("The text is too long for a spell check");
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::LocalUBreakIteratorPointer breaks(
        ubrk_open(UBRK_WORD, "", inText.data(), static_cast<std::int32_t>(inText.size()), &status));
    if (U_FAILURE(status)) {
        throw std::runtime_error(u_errorName(status));
    }

    std::vector<Range> words;
    // Each boundary ends one piece and starts the next. "Hi 5" splits at 2, 3 and 4, and of the
    // pieces only (0, 2) has the status of letters.
    for (int start = 0, end = 0; (end = ubrk_next(breaks.getAlias())) != UBRK_DONE; start = end) {
        const int kind = ubrk_getRuleStatus(breaks.getAlias());
        if (kind >= UBRK_WORD_LETTER && kind < UBRK_WORD_LETTER_LIMIT) {
            words.emplace_back(start, end);
        }
    }
    return words;
}

// The range must be in order and within the text; FindWords yields such ranges, and GetCandidates
// tests its own.
std::u16string_view Slice(std::u16string_view inText, Range inRange) {
    return inText.substr(inRange.first, inRange.second - inRange.first);
}

class Dictionary final : public SpellChecker {
public:
    // The member order matters: hunspell has to be loaded before the converter can be opened for
    // its encoding.
    explicit Dictionary(const fs::path& inFile) : mHunspell(GetAffixFile(inFile).c_str(), inFile.c_str()) {
        UErrorCode status = U_ZERO_ERROR;
        mConverter.adoptInstead(ucnv_open(mHunspell.get_dict_encoding().c_str(), &status));
        // By default ICU replaces characters that the encoding lacks, and a different word would
        // then be looked up. With this callback the conversion fails instead. The call does
        // nothing if opening has already failed, so one check afterwards covers both.
        ucnv_setFromUCallBack(mConverter.getAlias(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        if (U_FAILURE(status)) {
            throw std::runtime_error("unknown encoding " + mHunspell.get_dict_encoding());
        }
    }

    std::vector<Range> Check(std::u16string_view inText) override {
        std::vector<Range> words = FindWords(inText);
        std::erase_if(words, [&](Range inWord) { return Knows(Slice(inText, inWord)); });
        return words;
    }

    std::vector<UTF16String> Suggest(std::u16string_view inWord) {
        const std::lock_guard lock(mMutex);
        std::vector<UTF16String> candidates;
        if (const auto word = Encode(inWord)) {
            for (const std::string& candidate : mHunspell.suggest(*word)) {
                candidates.push_back(Decode(candidate));
            }
        }
        return candidates;
    }

    void Add(std::u16string_view inWord) {
        const std::lock_guard lock(mMutex);
        if (const auto word = Encode(inWord)) {
            mHunspell.add(*word);
        }
    }

private:
    // Locks for one word only, so that a long text does not hold up the main thread's questions.
    bool Knows(std::u16string_view inWord) {
        const std::lock_guard lock(mMutex);
        const auto word = Encode(inWord);
        // A word that cannot be encoded counts as unknown, so Check returns it among the misspelt
        // ones.
        return word && mHunspell.spell(*word);
    }

    // Nothing for what cannot be a word of this dictionary. Needs mMutex, as does Decode.
    std::optional<std::string> Encode(std::u16string_view inWord) {
        if (inWord.empty() || inWord.size() > kMaxWordBytes || inWord.find(u'\0') != inWord.npos) {
            return std::nullopt;
        }
        // The buffer sets the limit in bytes, since the test above counts code units: 200 times
        // "é" passes that test but needs 400 bytes in UTF-8, so ICU reports an overflow and the
        // result is nothing.
        char bytes[kMaxWordBytes];
        UErrorCode status = U_ZERO_ERROR;
        const int length = ucnv_fromUChars(mConverter.getAlias(), bytes, sizeof bytes, inWord.data(),
                                           static_cast<int>(inWord.size()), &status);
        return U_SUCCESS(status) ? std::optional(std::string(bytes, length)) : std::nullopt;
    }

    UTF16String Decode(const std::string& inWord) {
        // No encoding gives more code units than it has bytes.
        const int size = static_cast<int>(inWord.size());
        UTF16String word(size, u'\0');
        UErrorCode status = U_ZERO_ERROR;
        // Cuts the text to the units really written: "é" in UTF-8 reserves two and keeps one.
        word.resize(ucnv_toUChars(mConverter.getAlias(), word.data(), size, inWord.data(), size, &status));
        return word;
    }

    std::mutex mMutex; // Guards the members below.
    Hunspell mHunspell;
    icu::LocalUConverterPointer mConverter;
};

std::shared_ptr<Dictionary> GetDictionary() {
    struct Loaded {
        std::mutex mMutex; // Guards mDictionaries. Held while one loads, since hunspell then fills static tables.
        std::map<fs::path, std::shared_ptr<Dictionary>> mDictionaries; // Null for one that cannot be used.
    };
    static utility::Immortal<Loaded> sLoaded;

    // Searched before the lock is taken, and on each call, so a changed language or folder takes
    // effect with the next request.
    const auto file = FindDictionary();
    if (!file) {
        return nullptr;
    }
    const std::lock_guard lock(sLoaded->mMutex);
    // The entry starts as null and stays so if loading throws, so a broken dictionary is traced
    // once and not loaded again.
    const auto [entry, isNew] = sLoaded->mDictionaries.try_emplace(*file);
    if (isNew) {
        try {
            entry->second = std::make_shared<Dictionary>(*file);
        } catch (const std::exception& error) {
            QEL_TRACE(1, "qelcore.spellcheck", file->string() + ": " + error.what());
        }
    }
    return entry->second;
}

} // namespace

SpellChecker::~SpellChecker() = default;

bool SpellcheckSupported() {
    // Tells only that both files can be opened; whether hunspell and ICU accept them shows when
    // they are loaded.
    return FindDictionary().has_value();
}

std::shared_ptr<SpellChecker> CreateSpellChecker() {
    // Callers with the same dictionary file share one object, so a word added later also counts
    // for checkers handed out before.
    return GetDictionary();
}

std::vector<UTF16String> GetCandidates(std::u16string_view inText, Range inRange) {
    const auto [start, end] = inRange;
    // For a text of 5 units, (3, 5) passes, while (3, 3) and (3, 6) give nothing. The comparison
    // of int with size_t is made without converting the sign.
    if (start < 0 || end <= start || std::cmp_greater(end, inText.size())) {
        return {};
    }
    const auto dictionary = GetDictionary();
    return dictionary ? dictionary->Suggest(Slice(inText, inRange)) : std::vector<UTF16String>();
}

void AddWord(std::u16string_view inWord) {
    // The word goes only into the dictionary of the current language; without one it is dropped.
    if (const auto dictionary = GetDictionary()) {
        dictionary->Add(inWord);
    }
}

} // namespace qelcore::string::spellcheck
