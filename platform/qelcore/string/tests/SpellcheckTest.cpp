/*
 * Checks which dictionary is chosen for a language and how words pass through its encoding. The
 * fixture writes tiny dictionaries into a temporary folder and points the spelling folder setting
 * at it, so tests install their files before they create a checker.
 */
#include <qelcore/string/Spellcheck.h>

#include <qelcore/config/ApplicationInfo.h>
#include <tests/support/Files.h>

#include <gtest/gtest.h>

namespace qelcore::string::spellcheck {
namespace {

using Ranges = std::vector<Range>;

class SpellcheckTest : public testing::Test {
protected:
    // The word's bytes are written as they are, so they must already be in inEncoding. The "1" is
    // the word count that opens a .dic file.
    void Install(const std::string& inName, const std::string& inEncoding, const std::string& inWord) {
        qeltest::WriteFile(mFolder / (inName + ".aff"), "SET " + inEncoding + "\n");
        qeltest::WriteFile(mFolder / (inName + ".dic"), "1\n" + inWord + "\n");
    }

    // Must precede mFolderSetting, which reads its path and is destroyed first.
    const qeltest::TempDir mFolder;
    const config::ScopedSetting mFolderSetting{kSpellingFolder, mFolder.Path().native()};
};

TEST_F(SpellcheckTest, TakesTheClosestDictionaryOfTheLanguage) {
    Install("de_AT", "UTF-8", "austrian");
    Install("de_DE", "UTF-8", "german");
    Install("pt_BR", "UTF-8", "brazilian");
    // Without an .aff file this must not count as a dictionary.
    qeltest::WriteFile(mFolder / "fr_FR.dic", "1\nincomplete\n");

    // An empty word means that no checker is expected. Swiss German must get de_DE, although de_AT
    // is installed too.
    const std::pair<const char*, UTF16String> kCases[] = {
        {"de_AT", u"austrian"},  {"de_CH", u"german"}, {"de", u"german"},
        {"pt_PT", u"brazilian"}, {"fr_FR", u""},       {"en_US", u""},
    };
    for (const auto& [language, word] : kCases) {
        const config::ScopedSetting setting(config::kApplicationLanguage, language);
        const auto checker = CreateSpellChecker();
        EXPECT_EQ(SpellcheckSupported(), !word.empty()) << language;
        ASSERT_EQ(checker != nullptr, !word.empty()) << language;
        EXPECT_TRUE(!checker || checker->Check(word).empty()) << language;
    }
}

TEST_F(SpellcheckTest, SpeaksTheEncodingOfTheDictionary) {
    Install("en_US", "ISO8859-1", "caf\xE9");
    const auto checker = CreateSpellChecker();
    // Ranges exclude their end: "cafĉ" fills units 12 to 15. The number is not reported.
    EXPECT_EQ(checker->Check(u"café, 1984: cafĉ naïve"), (Ranges{{12, 16}, {17, 22}}));
    EXPECT_EQ(GetCandidates(u"a cféa acfé", {7, 11}), std::vector<UTF16String>{u"café"});

    // The checker made before this call must accept the word too.
    AddWord(u"naïve");
    EXPECT_EQ(checker->Check(u"naïve"), Ranges());
    EXPECT_EQ(checker->Check({}), Ranges());
}

} // namespace
} // namespace qelcore::string::spellcheck
