/*
 * Helpers for UTF-16 paths and file names: they write a text, create a folder and make names fit
 * for saving, and keep no state between calls.
 */
#include <qelcore/utility/FileUtils.h>

#include <qelcore/filesupport/ByteStream.h>
#include <qelcore/filesupport/File.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>

namespace qelcore::utility::FileUtils {

using filesupport::File;
using filesupport::OPlatformByteStream;

void SimpleWriteStringToFile(std::u16string_view inPath, std::string_view inText) {
    OPlatformByteStream stream(File(inPath), OPlatformByteStream::Mode::kTruncate);
    stream << inText;
    stream.Close();
}

bool EnsureDirectoryExists(std::u16string_view inPath) {
    return filesupport::Dir(inPath).Create();
}

UTF16String AddTrailingSlash(std::u16string_view inPath) {
    UTF16String path(inPath);
    // An empty path stays empty, as a slash would turn it into the root folder.
    if (!path.empty() && !path.ends_with(u'/')) {
        path += u'/';
    }
    return path;
}

// Composes to NFC: "e" followed by U+0301 becomes the single unit U+00E9, so that both spellings
// lead to one file name. If ICU reports an error, the path comes back unchanged.
UTF16String NormalizePathForSaving(std::u16string_view inPath) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString composed;
    if (const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status)) {
        normalizer->normalize({inPath.data(), static_cast<std::int32_t>(inPath.size())}, composed, status);
    }
    return U_SUCCESS(status) ? UTF16String(composed.getBuffer(), static_cast<std::size_t>(composed.length()))
                             : UTF16String(inPath);
}

void ReplaceIllegalFileNameCharacters(UTF16String& ioName, char16_t inReplacement) {
    constexpr std::u16string_view kReserved = u"/\\:*?\"<>|\x7F";
    // Found out before the loop, which alters the name as it goes: with '_', ".." becomes "__",
    // and "a/b:c" becomes "a_b_c".
    const bool namesAFolder = ioName == u"." || ioName == u"..";
    std::ranges::replace_if(
        ioName,
        [&](char16_t inUnit) { return namesAFolder || inUnit < u' ' || kReserved.find(inUnit) != kReserved.npos; },
        inReplacement);
}

} // namespace qelcore::utility::FileUtils
