// Spell checking in the application's language, with the hunspell dictionaries that are installed on the system.
//
// A range is a start and an end in UTF-16 code units, the end not included. Everything here is thread-safe. The first
// use loads the dictionary, which then stays in memory.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>
#include <qelcore/string/String.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace qelcore::string::spellcheck {

// The one folder in which to look for dictionaries. Unless set: "hunspell" in the user's and the system's data folders.
inline constexpr config::Setting kSpellingFolder{"folders.spelling"};

using Range = std::pair<int, int>;

class QEL_EXPORT SpellChecker {
public:
    virtual ~SpellChecker();

    // The words that the dictionary does not know, in the order of the text.
    virtual std::vector<Range> Check(std::u16string_view inText) = 0;
};

// Whether there is a dictionary for the language; one for another region will do. Loads nothing.
QEL_EXPORT bool SpellcheckSupported();

// Null without a dictionary.
QEL_EXPORT std::shared_ptr<SpellChecker> CreateSpellChecker();

// What the range might be meant to say, the likeliest first. Nothing without a dictionary, or for a range that is
// empty, reversed or not within the text.
QEL_EXPORT std::vector<UTF16String> GetCandidates(std::u16string_view inText, Range inRange);

// Makes the word correct for the rest of the process.
QEL_EXPORT void AddWord(std::u16string_view inWord);

} // namespace qelcore::string::spellcheck
