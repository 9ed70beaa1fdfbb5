#include <qelappsupport/pixmere/src/Answers.h>

#include <qelcore/threads/Parallel.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <type_traits>

namespace qelcore::serialization {
namespace {

using namespace qelappsupport::pixmere;

template <typename T>
void ReadRequired(const grammar::object& inObject, std::string_view inKey, T& outMember) {
    outMember = ExtractPropertyFromObject<T>(inObject, inKey);
}

} // namespace

// Search

template <>
struct JSONConvert<TemplateCategory> {
    static TemplateCategory FromJSON(const JSONValue& inValue) {
        return TemplateCategory{serialization::FromJSON<std::int32_t>(inValue)};
    }
};

namespace {

// A file that lacks members that every file has is reported once, by the first that it lacks, and read with them
// empty: an answer of empty files must not cost an assertion for each member of each file.
struct FileReader {
    const grammar::object& mObject;
    bool mReported = false;
};

template <auto Member>
void ReadRequiredColumn(FileReader& ioReader, std::string_view inKey, search::Result& outResult) {
    using T = std::remove_reference_t<decltype(outResult.*Member)>;
    if (const JSONValue* value = GetRequiredVariantInObject(ioReader.mObject, inKey, ioReader.mReported)) {
        outResult.*Member = serialization::FromJSON<T>(*value);
    }
}

template <auto Member>
void ReadOptionalColumn(FileReader& ioReader, std::string_view inKey, search::Result& outResult) {
    using T = std::remove_reference_t<decltype(outResult.*Member)>;
    outResult.*Member = ExtractOptionalProperty<T>(ioReader.mObject, inKey);
}

void ReadKeywords(FileReader& ioReader, std::string_view inKey, search::Result& outResult) {
    const JSONValue* keywords = GetVariantInObject(ioReader.mObject, inKey);
    if (!keywords || keywords->empty()) {
        return;
    }
    const grammar::array& elements = AsArray(*keywords);
    outResult.mKeywords.reserve(elements.size());
    for (const JSONValuePtr& element : elements) {
        const JSONValue* name = GetRequiredVariantInObject(AsObject(*element), "name", ioReader.mReported);
        outResult.mKeywords.push_back({name ? serialization::FromJSON<UTF8String>(*name) : UTF8String()});
    }
}

// Every member that a file is read from, in the order of reading.
struct FileColumn {
    Term mColumn;
    void (*mRead)(FileReader&, std::string_view, search::Result&);
};

constexpr FileColumn kFileColumns[] = {
    {kResultColumn_ContentID, &ReadRequiredColumn<&search::Result::mContentID>},
    {kResultColumn_PixmereID, &ReadRequiredColumn<&search::Result::mPixmereID>},
    {kResultColumn_Title, &ReadRequiredColumn<&search::Result::mTitle>},
    {kResultColumn_Description, &ReadOptionalColumn<&search::Result::mDescription>},
    {kResultColumn_CreatorName, &ReadOptionalColumn<&search::Result::mCreatorName>},
    {kResultColumn_Keywords, &ReadKeywords},
    {kResultColumn_Width, &ReadOptionalColumn<&search::Result::mWidth>},
    {kResultColumn_Height, &ReadOptionalColumn<&search::Result::mHeight>},
    {kResultColumn_ThumbnailURL, &ReadOptionalColumn<&search::Result::mThumbnailURL>},
    {kResultColumn_ThumbnailURL_240, &ReadOptionalColumn<&search::Result::mThumbnailURL240>},
    {kResultColumn_ThumbnailHTMLTag, &ReadOptionalColumn<&search::Result::mThumbnailHTMLTag>},
    {kResultColumn_ThumbnailWidth, &ReadOptionalColumn<&search::Result::mThumbnailWidth>},
    {kResultColumn_ThumbnailHeight, &ReadOptionalColumn<&search::Result::mThumbnailHeight>},
    {kResultColumn_VideoPreviewURL, &ReadOptionalColumn<&search::Result::mVideoPreviewURL>},
    {kResultColumn_PremiumLevelID, &ReadOptionalColumn<&search::Result::mPremiumLevelID>},
    {kResultColumn_SizeBytes, &ReadOptionalColumn<&search::Result::mSizeBytes>},
    {kResultColumn_KelvoMetadataURL, &ReadOptionalColumn<&search::Result::mKelvoMetadataURL>},
    {kResultColumn_IsLicensed, &ReadOptionalColumn<&search::Result::mIsLicensed>},
    {kResultColumn_TemplateCategories, &ReadOptionalColumn<&search::Result::mTemplateCategories>},
    {kResultColumn_Duration, &ReadOptionalColumn<&search::Result::mDuration>},
    {kResultColumn_Tempo, &ReadOptionalColumn<&search::Result::mTempo>},
    {kResultColumn_Moods, &ReadOptionalColumn<&search::Result::mMoods>},
    {kResultColumn_Genres, &ReadOptionalColumn<&search::Result::mGenres>},
    {kResultColumn_SubGenres, &ReadOptionalColumn<&search::Result::mSubGenres>},
    {kResultColumn_IsInstrumental, &ReadOptionalColumn<&search::Result::mIsInstrumental>},
    {kResultColumn_RequiresPerformanceRoyalties, &ReadOptionalColumn<&search::Result::mRequiresPerformanceRoyalties>},
    {kResultColumn_ReleaseDate, &ReadOptionalColumn<&search::Result::mReleaseDate>},
    {kResultColumn_Artist, &ReadOptionalColumn<&search::Result::mArtist>},
    {kResultColumn_ArtistHash, &ReadOptionalColumn<&search::Result::mArtistHash>},
    {kResultColumn_Album, &ReadOptionalColumn<&search::Result::mAlbum>},
    {kResultColumn_ContentType, &ReadOptionalColumn<&search::Result::mContentType>},
    {kResultColumn_CreatorID, &ReadOptionalColumn<&search::Result::mCreatorID>},
    {kResultColumn_AudioPreviewURL, &ReadOptionalColumn<&search::Result::mAudioPreviewURL>},
    {kResultColumn_WaveformJSONURL_500, &ReadOptionalColumn<&search::Result::mWaveformJSONURL500>},
    {kResultColumn_WaveformJSONURL_1000, &ReadOptionalColumn<&search::Result::mWaveformJSONURL1000>},
    {kResultColumn_WaveformJSONURL_1500, &ReadOptionalColumn<&search::Result::mWaveformJSONURL1500>},
    {kResultColumn_AudioBitrate, &ReadOptionalColumn<&search::Result::mAudioBitrate>},
    {kResultColumn_AudioChannels, &ReadOptionalColumn<&search::Result::mAudioChannels>},
    {kResultColumn_AudioCodec, &ReadOptionalColumn<&search::Result::mAudioCodec>},
    {kResultColumn_AudioSampleRate, &ReadOptionalColumn<&search::Result::mAudioSampleRate>},
    {kResultColumn_AudioPreviewSampleRate, &ReadOptionalColumn<&search::Result::mAudioPreviewSampleRate>},
};

constexpr std::string_view kFilesMember = "files";

} // namespace

template <>
struct JSONConvert<search::Result> {
    static search::Result FromJSON(const JSONValue& inValue) {
        FileReader reader{AsObject(inValue)};
        search::Result result;
        for (const FileColumn& column : kFileColumns) {
            column.mRead(reader, column.mColumn, result);
        }
        return result;
    }
};

search::Results JSONConvert<search::Results>::FromJSON(const JSONValue& inValue) {
    search::Results results;
    ReadRequired(AsObject(inValue), kResultColumn_NumberOfResults, results.mNumberOfResults);
    if (const JSONValue* member = GetRequiredVariantInObject(inValue, kFilesMember)) {
        const grammar::array& files = AsArray(*member);
        results.mResults.resize(files.size());
        threads::ForEachIndexInBlocks(files.size(), [&](std::size_t inIndex) {
            results.mResults[inIndex] = serialization::FromJSON<search::Result>(*files[inIndex]);
        });
    }
    return results;
}

// Licences. Here, unlike in a search, a text member that is no JSON string reads as empty.

template <>
struct JSONConvert<PurchaseDetails> {
    static PurchaseDetails FromJSON(const JSONValue& inValue) {
        return {
            .state = ExtractPropertyOrEmpty<UTF8String>(inValue, "state"),
            .license = ExtractPropertyOrEmpty<UTF8String>(inValue, "license"),
            .date = ExtractOptionalPropertyOrEmpty<UTF8String>(inValue, "date"),
            .url = ExtractOptionalPropertyOrEmpty<ImmutableString>(inValue, "url"),
            .content_type = ExtractPropertyOrEmpty<ImmutableString>(inValue, "content_type"),
            .width = ExtractPropertyFromObject<float>(inValue, "width"),
            .height = ExtractPropertyFromObject<float>(inValue, "height"),
            .duration = ExtractOptionalProperty<float>(inValue, "duration"),
        };
    }
};

template <>
struct JSONConvert<LicensedContentItem> {
    static LicensedContentItem FromJSON(const JSONValue& inValue) {
        return {
            .content_id = ExtractPropertyOrEmpty<UTF8String>(inValue, "content_id"),
            .size = ExtractPropertyOrEmpty<UTF8String>(inValue, "size"),
            .purchase_details = ExtractPropertyFromObject<PurchaseDetails>(inValue, "purchase_details"),
        };
    }
};

LicenseResponse JSONConvert<LicenseResponse>::FromJSON(const JSONValue& inValue) {
    LicenseResponse response;
    ReadRequired(AsObject(inValue), "contents", response.contents);
    return response;
}

template <>
struct JSONConvert<Entitlement> {
    static Entitlement FromJSON(const JSONValue& inValue) {
        return {
            .quota = ExtractOptionalProperty<std::int32_t>(inValue, "quota"),
            .has_credit_model = ExtractOptionalProperty<bool>(inValue, "has_credit_model"),
            .has_agency_model = ExtractOptionalProperty<bool>(inValue, "has_agency_model"),
            .is_tqe = ExtractOptionalProperty<bool>(inValue, "is_tqe"),
        };
    }
};

template <>
struct JSONConvert<PurchaseOptions> {
    static PurchaseOptions FromJSON(const JSONValue& inValue) {
        return {
            .state = ExtractPropertyOrEmpty<UTF8String>(inValue, "state"),
            .requires_checkout = !ObjectHasProperty(inValue, "requires_checkout") ||
                                 ExtractPropertyFromObject<bool>(inValue, "requires_checkout"),
            .message = ExtractPropertyOrEmpty<UTF8String>(inValue, "message"),
            .url = ExtractOptionalPropertyOrEmpty<ImmutableString>(inValue, "url"),
        };
    }
};

PixmereLicense JSONConvert<PixmereLicense>::FromJSON(const JSONValue& inValue) {
    return {
        .available_entitlement = ExtractOptionalProperty<Entitlement>(inValue, "available_entitlement"),
        .purchase_options = ExtractPropertyFromObject<PurchaseOptions>(inValue, "purchase_options"),
    };
}

} // namespace qelcore::serialization

namespace qelappsupport::pixmere {

namespace {

using namespace qelcore::serialization;

// Of a keyword, its name.
constexpr JSONFilter::Member kKeywordMembers[] = {{"name"}};
constexpr JSONFilter kKeyword{.mMembers = kKeywordMembers, .mBuildsOtherMembers = false};
constexpr JSONFilter kKeywords{.mElements = &kKeyword};

constexpr auto kFileMembers = [] {
    std::array<JSONFilter::Member, std::size(kFileColumns)> members;
    std::transform(std::begin(kFileColumns), std::end(kFileColumns), members.begin(), [](const FileColumn& inColumn) {
        const std::string_view name = inColumn.mColumn;
        return JSONFilter::Member{name, name == kResultColumn_Keywords ? &kKeywords : nullptr};
    });
    return members;
}();

// A real file with every column builds about 50 values and 2 for each keyword: this is room for about 2,000 keywords.
constexpr JSONFilter kFile{.mMembers = kFileMembers, .mBuildsOtherMembers = false, .mMaxValues = 4096};

// What a whole answer may build, by the length of its text and at most a bound. The densest list of a real answer, its
// keywords, spends at least 6 bytes on each value that it builds: {"name":""} and a comma hold two. The rest of a file
// spends more (2,500 files with the default columns and 110 keywords each: 5.5 MB, 560,000 values; with every column
// and 100 keywords each: 8.5 MB, 620,000). A value costs about 60 to 130 bytes to build, so what a hostile answer
// builds costs at most about 22 times its length, about what a real one of that length costs, and at most about 130 MB
// whatever its length: room for 2,500 files of every column and about 190 keywords each.
constexpr std::size_t kTextBytesPerValue = 6;
constexpr std::size_t kMinValuesInAll = 4096;
constexpr std::size_t kMaxValuesInAll = std::size_t{1} << 20;

} // namespace

search::Results ReadSearchAnswer(std::string_view inText, std::size_t inMaxFiles) {
    const JSONFilter files{.mMaxElements = inMaxFiles, .mElements = &kFile};
    JSONFilter answer{.mBuildsOtherMembers = false,
                      .mMaxElements = 0, // an answer that is no object is refused, and costs nothing to build
                      .mMaxValues = std::clamp(inText.size() / kTextBytesPerValue, kMinValuesInAll, kMaxValuesInAll)};
    const JSONFilter::Member members[] = {
        {kResultColumn_NumberOfResults}, {kFilesMember, &files}, {detail::kWrappedObjectMember, &answer}};
    answer.mMembers = members;
    return Serializer<search::Results>::FromUTF8String(inText, answer);
}

} // namespace qelappsupport::pixmere
