// Turns a localisation key into the text to show. A key is "$$$/", a path, "=" and the English text, which may hold
// the placeholders @0 to @9: "$$$/HTTPDownloadStream/FileTransferCanceled=Canceled". Thread-safe.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string_view>

namespace qelcore {

// A localisation key, or a plain text that needs no translation.
using LocStringID = const char*;

} // namespace qelcore

namespace qelcore::config {

class QEL_EXPORT Localizer {
public:
    // From a key without its "=" and English text to the translated text.
    using Translations = std::map<UTF8String, UTF16String, std::less<>>;

    // The one that the library uses.
    static Localizer& Get();

    // Replaces all translations. There are none until the host gives some.
    void SetTranslations(Translations inTranslations);

    // The key's translation, or else its English text. Text that is no key is returned as it is.
    UTF16String GetLocalizedString(std::string_view inKey) const;

private:
    mutable std::mutex mMutex; // Guards mTranslations.
    Translations mTranslations;
};

// The text to show for the key, with its placeholders filled in order.
inline UTF16String Localize(std::string_view inKey, std::initializer_list<std::u16string_view> inArguments) {
    return string::ReplaceInString(Localizer::Get().GetLocalizedString(inKey), inArguments);
}

// The text to show for a key or a plain name. An "@" in it stays.
inline UTF16String Localize(std::string_view inKey) {
    return Localizer::Get().GetLocalizedString(inKey);
}

} // namespace qelcore::config
