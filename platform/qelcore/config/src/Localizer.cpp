/*
 * Looks up translations for keys that start with "$$$/" and converts other text to UTF-16 as it
 * stands.
 */
#include <qelcore/config/Localizer.h>

#include <qelcore/utility/Immortal.h>

namespace qelcore::config {

Localizer& Localizer::Get() {
    static utility::Immortal<Localizer> sLocalizer;
    return *sLocalizer;
}

void Localizer::SetTranslations(Translations inTranslations) {
    const std::lock_guard lock(mMutex);
    // The old table leaves with the parameter, after the lock is released.
    mTranslations.swap(inTranslations);
}

UTF16String Localizer::GetLocalizedString(std::string_view inKey) const {
    if (!inKey.starts_with("$$$/")) {
        return string::UTF8to16(inKey);
    }
    // "$$$/Menu/Open=Open" is looked up as "$$$/Menu/Open", with "Open" as the fallback.
    const std::size_t equals = inKey.find('=');
    {
        const std::lock_guard lock(mMutex);
        if (const auto found = mTranslations.find(inKey.substr(0, equals)); found != mTranslations.end()) {
            return found->second;
        }
    }
    return string::UTF8to16(equals == inKey.npos ? inKey : inKey.substr(equals + 1));
}

} // namespace qelcore::config
