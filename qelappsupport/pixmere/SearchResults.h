// What a search of the Pixmere media service finds. Plain values.
#pragma once

#include <qelappsupport/pixmere/PixmereTypes.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/ImmutableString.h>

#include <cstdint>
#include <vector>

namespace qelappsupport::pixmere::search {

struct ResultKeyword {
    qelcore::UTF8String mName;
};

// One asset. The members are named after the kResultColumn constants.
struct Result {
    std::int32_t mContentID = 0;
    qelcore::ImmutableString mPixmereID;
    qelcore::UTF8String mTitle;

    // Each is empty unless its column was asked for and the service sent it.
    qelcore::UTF8String mDescription;
    qelcore::UTF8String mCreatorName;
    std::vector<ResultKeyword> mKeywords;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    qelcore::UTF8String mThumbnailURL;
    qelcore::UTF8String mThumbnailURL240;
    qelcore::UTF8String mThumbnailHTMLTag;
    std::int32_t mThumbnailWidth = 0;
    std::int32_t mThumbnailHeight = 0;
    qelcore::UTF8String mVideoPreviewURL;
    std::int32_t mPremiumLevelID = 0;
    std::int64_t mSizeBytes = 0;
    qelcore::UTF8String mKelvoMetadataURL;
    qelcore::UTF8String mIsLicensed; // The service's text, not a flag.
    std::vector<TemplateCategory> mTemplateCategories;
    float mDuration = 0;
    std::int32_t mTempo = 0;
    std::vector<qelcore::ImmutableString> mMoods;
    std::vector<qelcore::ImmutableString> mGenres;
    std::vector<qelcore::ImmutableString> mSubGenres;
    bool mIsInstrumental = false;
    bool mRequiresPerformanceRoyalties = false;
    qelcore::UTF8String mReleaseDate; // As the service writes it.
    qelcore::UTF8String mArtist;
    qelcore::ImmutableString mArtistHash;
    qelcore::UTF8String mAlbum;
    qelcore::UTF8String mContentType;
    std::int32_t mCreatorID = 0;
    qelcore::ImmutableString mAudioPreviewURL;
    qelcore::ImmutableString mWaveformJSONURL500;
    qelcore::ImmutableString mWaveformJSONURL1000;
    qelcore::ImmutableString mWaveformJSONURL1500;
    std::int32_t mAudioBitrate = 0;
    std::int32_t mAudioChannels = 0;
    qelcore::UTF8String mAudioCodec;
    std::int32_t mAudioSampleRate = 0;
    std::int32_t mAudioPreviewSampleRate = 0;
};

struct Results {
    std::int32_t mNumberOfResults = 0; // The service's count of all matches, not the length of the list.
    std::vector<Result> mResults;
    qelcore::ImmutableString mRequestURL; // Empty if no request was sent.
};

} // namespace qelappsupport::pixmere::search
