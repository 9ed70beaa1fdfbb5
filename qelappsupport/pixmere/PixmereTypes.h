// The vocabulary of the Pixmere media service: licence types, endpoints, and the names with which a host filters, sorts
// and widens a search. All of it may be used from any thread, before `main` and during exit.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/ImmutableString.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace qelappsupport::pixmere {

enum class LicenseType : std::int32_t { kNone = 0, kStandard = 1, kExtended = 2 };

// To and from the service's "Standard" and "Extended"; kNone is the empty text. Anything else asserts and counts as no
// licence.
QEL_EXPORT LicenseType LicenseStringToLicenseType(const qelcore::UTF8String& inLicenseString);
QEL_EXPORT qelcore::UTF8String LicenseTypeToLicenseString(LicenseType inLicenseType);

// The service's number for a category of templates.
enum class TemplateCategory : std::int32_t {};

// The names and values of a query, in the order in which they are sent. Values are percent-encoded on the way; names
// go as they are, so they must not come from a user.
using QueryKeyValuePairs = std::vector<std::pair<qelcore::UTF8String, qelcore::UTF8String>>;

// The service's hosts, each with an optional port.
inline constexpr qelcore::config::Setting kAPIHost{"pixmere.api_host"};
inline constexpr qelcore::config::Setting kAPIHost_Stage{"pixmere.stage_api_host"};
inline constexpr qelcore::config::Setting kDownloadHost{"pixmere.download_host"};
inline constexpr qelcore::config::Setting kDownloadHost_Stage{"pixmere.stage_download_host"};

// An https URL whose host is a setting, read at each use.
struct QEL_EXPORT Endpoint {
    qelcore::config::Setting mHost;
    std::string_view mPath;

    // Empty while the host is unset, after a trace that names the setting.
    qelcore::UTF8String ToString() const;
    operator qelcore::UTF8String() const { return ToString(); }
};

inline constexpr Endpoint kSearchUrlString{kAPIHost, "/Rest/Media/1/Search/Files"};
inline constexpr Endpoint kAssetProfileString{kAPIHost, "/Rest/Libraries/1/Member/Profile"};
inline constexpr Endpoint kAssetLicenseString{kAPIHost, "/Rest/Libraries/1/Content/License"};
inline constexpr Endpoint kAssetDownloadString{kDownloadHost, "/Rest/Libraries/Download"};

inline constexpr Endpoint kSearchUrlString_Stage{kAPIHost_Stage, kSearchUrlString.mPath};
inline constexpr Endpoint kAssetProfileString_Stage{kAPIHost_Stage, kAssetProfileString.mPath};
inline constexpr Endpoint kAssetLicenseString_Stage{kAPIHost_Stage, kAssetLicenseString.mPath};
inline constexpr Endpoint kAssetDownloadString_Stage{kDownloadHost_Stage, kAssetDownloadString.mPath};

inline constexpr qelcore::ImmutableString kHeaderKey_APIKey{"X-API-KEY"};
inline constexpr qelcore::ImmutableString kHeaderKey_XProductKey{"X-PRODUCT"};
inline constexpr qelcore::ImmutableString kHeaderKey_XProductLocationKey{"X-PRODUCT-LOCATION"};
inline constexpr qelcore::ImmutableString kHeaderKey_Authorization{"Authorization"};
inline constexpr qelcore::ImmutableString kHeaderValue_LicenseLibraryVersion{"libraries/2.9"};

// A constant that stands wherever a UTF8String is wanted.
struct Term : std::string_view {
    constexpr explicit Term(std::string_view inText) : std::string_view(inText) {}
    operator qelcore::UTF8String() const { return {data(), size()}; }
};

// The parameters of a search. One that ends in "[]" may be given several times.
inline constexpr Term kSearchParameter_ContentTypeTemplate{"search_parameters[filters][content_type:template]"};
inline constexpr Term kSearchParameter_TemplateTypeID{"search_parameters[filters][template_type_id][]"};
inline constexpr Term kSearchParameter_TemplateCategoryID{"search_parameters[filters][template_category_id][]"};
inline constexpr Term kSearchParameter_KelvoSource{"search_parameters[filters][kelvo_source][]"};
inline constexpr Term kSearchParameter_KelvoAPIVersion{"search_parameters[filters][kelvo_api_version]"};
inline constexpr Term kSearchParameter_SearchWords{"search_parameters[words]"};
inline constexpr Term kSearchParameter_Locale{"locale"};
inline constexpr Term kSearchParameter_Product{"product"};
inline constexpr Term kSearchParameter_GalleryID{"search_parameters[gallery_id]"};
inline constexpr Term kSearchParameter_Limit{"search_parameters[limit]"};
inline constexpr Term kSearchParameter_Offset{"search_parameters[offset]"};
inline constexpr Term kSearchParameter_Result_Columns{"result_columns[]"};
inline constexpr Term kSearchParameter_VisibleSubcategories{"search_parameters[filters][visibleSubcategories][]"};
inline constexpr Term kSearchParameter_FilterTypeGallery{"search_parameters[filters][free]"};
inline constexpr Term kSearchParameter_FilterTypeSearchTerm{"search_parameters[filters][free]"};
inline constexpr Term kSearchParameter_SortingOrder{"search_parameters[order]"};
inline constexpr Term kSearchParameter_ContentTypeMusic{"search_parameters[filters][content_type:music]"};
inline constexpr Term kSearchParameter_AudioInstrumental{"search_parameters[filters][audio_instrumental]"};
inline constexpr Term kSearchParameter_AudioDuration{"search_parameters[filters][duration]"};
inline constexpr Term kSearchParameter_AudioTempo{"search_parameters[filters][audio_tempo]"};
inline constexpr Term kSearchParameter_AudioMood{"search_parameters[filters][audio_mood][]"};
inline constexpr Term kSearchParameter_AudioGenre{"search_parameters[filters][audio_genre][]"};
inline constexpr Term kSearchParameter_AudioSubGenre{"search_parameters[filters][audio_sub_genre][]"};
inline constexpr Term kSearchParameter_AudioRoyalties{"search_parameters[filters][audio_royalties]"};
inline constexpr Term kSearchParameter_AudioAlbum{"search_parameters[filters][audio_albums]"};
inline constexpr Term kSearchParameter_ArtistHash{"search_parameters[filters][dual_attribution_hash]"};
inline constexpr Term kSearchParameter_CreatorID{"search_parameters[creator_id][]"};

// A value of kSearchParameter_KelvoSource.
inline constexpr Term kKelvoSource{"zvgraphic"};

// The values of kSearchParameter_SortingOrder.
inline constexpr Term kSortingOrder_Relevance{"relevance"};
inline constexpr Term kSortingOrder_CreationDate{"creation"};
inline constexpr Term kSortingOrder_Popularity{"popularity"};
inline constexpr Term kSortingOrder_NumberOfDownloads{"nb_downloads"};
inline constexpr Term kSortingOrder_Undiscovered{"undiscovered"};

// What a search can be asked to tell. Each is also the JSON key under which that comes back.
inline constexpr Term kResultColumn_NumberOfResults{"nb_results"};
inline constexpr Term kResultColumn_ContentID{"id"};
inline constexpr Term kResultColumn_PixmereID{"pixmere_id"};
inline constexpr Term kResultColumn_Title{"title"};
inline constexpr Term kResultColumn_Description{"description"};
inline constexpr Term kResultColumn_CreatorName{"creator_name"};
inline constexpr Term kResultColumn_Keywords{"keywords"};
inline constexpr Term kResultColumn_Width{"width"};
inline constexpr Term kResultColumn_Height{"height"};
inline constexpr Term kResultColumn_ThumbnailURL{"thumbnail_url"};
inline constexpr Term kResultColumn_ThumbnailURL_240{"thumbnail_240_url"};
inline constexpr Term kResultColumn_ThumbnailHTMLTag{"thumbnail_html_tag"};
inline constexpr Term kResultColumn_ThumbnailWidth{"thumbnail_width"};
inline constexpr Term kResultColumn_ThumbnailHeight{"thumbnail_height"};
inline constexpr Term kResultColumn_VideoPreviewURL{"video_preview_url"};
inline constexpr Term kResultColumn_PremiumLevelID{"premium_level_id"};
inline constexpr Term kResultColumn_SizeBytes{"size_bytes"};
inline constexpr Term kResultColumn_KelvoMetadataURL{"kelvo_metadata_url"};
inline constexpr Term kResultColumn_IsLicensed{"is_licensed"};
inline constexpr Term kResultColumn_TemplateCategories{"template_category_ids"};
inline constexpr Term kResultColumn_Duration{"duration"};
inline constexpr Term kResultColumn_Tempo{"tempo"};
inline constexpr Term kResultColumn_Moods{"moods"};
inline constexpr Term kResultColumn_Genres{"genres"};
inline constexpr Term kResultColumn_SubGenres{"subgenres"};
inline constexpr Term kResultColumn_IsInstrumental{"is_instrumental"};
inline constexpr Term kResultColumn_RequiresPerformanceRoyalties{"requires_performance_royalties"};
inline constexpr Term kResultColumn_ReleaseDate{"release_date"};
inline constexpr Term kResultColumn_Artist{"artist_name"};
inline constexpr Term kResultColumn_ArtistHash{"dual_attribution_hash"};
inline constexpr Term kResultColumn_Album{"album"};
inline constexpr Term kResultColumn_ContentType{"content_type"};
inline constexpr Term kResultColumn_CreatorID{"creator_id"};
inline constexpr Term kResultColumn_AudioPreviewURL{"comp_url"};
inline constexpr Term kResultColumn_WaveformJSONURL_500{"waveform_json_500"};
inline constexpr Term kResultColumn_WaveformJSONURL_1000{"waveform_json_1000"};
inline constexpr Term kResultColumn_WaveformJSONURL_1500{"waveform_json_1500"};
inline constexpr Term kResultColumn_AudioChannels{"audio_channels"};
inline constexpr Term kResultColumn_AudioBitrate{"audio_bitrate"};
inline constexpr Term kResultColumn_AudioCodec{"audio_codec"};
inline constexpr Term kResultColumn_AudioSampleRate{"audio_samplerate"};
inline constexpr Term kResultColumn_AudioPreviewSampleRate{"audio_samplerate_preview"};

} // namespace qelappsupport::pixmere
