#include <qelappsupport/pixmere/src/Answers.h>

#include <qelcore/threads/Parallel.h>

namespace qelcore::serialization {
namespace {

using namespace qelappsupport::pixmere;

template <typename T>
void ReadRequired(const grammar::object& inObject, std::string_view inKey, T& outMember) {
    outMember = ExtractPropertyFromObject<T>(inObject, inKey);
}

template <typename T>
void ReadOptional(const grammar::object& inObject, std::string_view inKey, T& outMember) {
    outMember = ExtractOptionalProperty<T>(inObject, inKey);
}

} // namespace

// Search

template <>
struct JSONConvert<TemplateCategory> {
    static TemplateCategory FromJSON(const JSONValue& inValue) {
        return TemplateCategory{serialization::FromJSON<std::int32_t>(inValue)};
    }
};

// A file that lacks members that every file has is reported once, by the first that it lacks, and read with them
// empty: an answer of empty files must not cost an assertion for each member of each file.
class FileReader {
public:
    explicit FileReader(const JSONValue& inFile) : mObject(AsObject(inFile)) {}

    template <typename T>
    void Required(std::string_view inKey, T& outMember) {
        if (const JSONValue* value = GetRequiredVariantInObject(mObject, inKey, mReported)) {
            outMember = serialization::FromJSON<T>(*value);
        }
    }

    void Keywords(std::vector<search::ResultKeyword>& outKeywords) {
        const JSONValue* keywords = GetVariantInObject(mObject, kResultColumn_Keywords);
        if (!keywords || keywords->empty()) {
            return;
        }
        const grammar::array& elements = AsArray(*keywords);
        outKeywords.reserve(elements.size());
        for (const JSONValuePtr& element : elements) {
            const JSONValue* name = GetRequiredVariantInObject(AsObject(*element), "name", mReported);
            outKeywords.push_back({name ? serialization::FromJSON<UTF8String>(*name) : UTF8String()});
        }
    }

    const grammar::object& Object() const { return mObject; }

private:
    const grammar::object& mObject;
    bool mReported = false;
};

template <>
struct JSONConvert<search::Result> {
    static search::Result FromJSON(const JSONValue& inValue) {
        FileReader reader(inValue);
        const grammar::object& object = reader.Object();
        search::Result result;
        reader.Required(kResultColumn_ContentID, result.mContentID);
        reader.Required(kResultColumn_PixmereID, result.mPixmereID);
        reader.Required(kResultColumn_Title, result.mTitle);
        ReadOptional(object, kResultColumn_Description, result.mDescription);
        ReadOptional(object, kResultColumn_CreatorName, result.mCreatorName);
        reader.Keywords(result.mKeywords);
        ReadOptional(object, kResultColumn_Width, result.mWidth);
        ReadOptional(object, kResultColumn_Height, result.mHeight);
        ReadOptional(object, kResultColumn_ThumbnailURL, result.mThumbnailURL);
        ReadOptional(object, kResultColumn_ThumbnailURL_240, result.mThumbnailURL240);
        ReadOptional(object, kResultColumn_ThumbnailHTMLTag, result.mThumbnailHTMLTag);
        ReadOptional(object, kResultColumn_ThumbnailWidth, result.mThumbnailWidth);
        ReadOptional(object, kResultColumn_ThumbnailHeight, result.mThumbnailHeight);
        ReadOptional(object, kResultColumn_VideoPreviewURL, result.mVideoPreviewURL);
        ReadOptional(object, kResultColumn_PremiumLevelID, result.mPremiumLevelID);
        ReadOptional(object, kResultColumn_SizeBytes, result.mSizeBytes);
        ReadOptional(object, kResultColumn_KelvoMetadataURL, result.mKelvoMetadataURL);
        ReadOptional(object, kResultColumn_IsLicensed, result.mIsLicensed);
        ReadOptional(object, kResultColumn_TemplateCategories, result.mTemplateCategories);
        ReadOptional(object, kResultColumn_Duration, result.mDuration);
        ReadOptional(object, kResultColumn_Tempo, result.mTempo);
        ReadOptional(object, kResultColumn_Moods, result.mMoods);
        ReadOptional(object, kResultColumn_Genres, result.mGenres);
        ReadOptional(object, kResultColumn_SubGenres, result.mSubGenres);
        ReadOptional(object, kResultColumn_IsInstrumental, result.mIsInstrumental);
        ReadOptional(object, kResultColumn_RequiresPerformanceRoyalties, result.mRequiresPerformanceRoyalties);
        ReadOptional(object, kResultColumn_ReleaseDate, result.mReleaseDate);
        ReadOptional(object, kResultColumn_Artist, result.mArtist);
        ReadOptional(object, kResultColumn_ArtistHash, result.mArtistHash);
        ReadOptional(object, kResultColumn_Album, result.mAlbum);
        ReadOptional(object, kResultColumn_ContentType, result.mContentType);
        ReadOptional(object, kResultColumn_CreatorID, result.mCreatorID);
        ReadOptional(object, kResultColumn_AudioPreviewURL, result.mAudioPreviewURL);
        ReadOptional(object, kResultColumn_WaveformJSONURL_500, result.mWaveformJSONURL500);
        ReadOptional(object, kResultColumn_WaveformJSONURL_1000, result.mWaveformJSONURL1000);
        ReadOptional(object, kResultColumn_WaveformJSONURL_1500, result.mWaveformJSONURL1500);
        ReadOptional(object, kResultColumn_AudioBitrate, result.mAudioBitrate);
        ReadOptional(object, kResultColumn_AudioChannels, result.mAudioChannels);
        ReadOptional(object, kResultColumn_AudioCodec, result.mAudioCodec);
        ReadOptional(object, kResultColumn_AudioSampleRate, result.mAudioSampleRate);
        ReadOptional(object, kResultColumn_AudioPreviewSampleRate, result.mAudioPreviewSampleRate);
        return result;
    }
};

search::Results JSONConvert<search::Results>::FromJSON(const JSONValue& inValue) {
    search::Results results;
    ReadRequired(AsObject(inValue), kResultColumn_NumberOfResults, results.mNumberOfResults);
    if (const JSONValue* member = GetRequiredVariantInObject(inValue, "files")) {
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
