// Service resources that parse a JSON payload into a data object (the DTO), and the links of HAL documents.
//
// A DTO is a copyable value with a JSON conversion. For a HAL resource it has the member `links`:
//
//     struct Catalog {
//         HALLinks links;
//     };
//
//     template <>
//     struct qelcore::serialization::JSONConvert<Catalog> {
//         static Catalog FromJSON(const JSONValue& inValue) {
//             return {ExtractPropertyFromObject<HALLinks>(inValue, "_links")};
//         }
//     };
//
//     const auto catalog = qelcore::classref::CreateClassRef<HALServiceResource<Catalog>>();
//     if (qelcore::ResultSucceeded(catalog->SetServerResponse(response, service))) {
//         Follow(catalog->GetLinkRelation("next").href);
//     }
#pragma once

#include <qelappsupport/cloudservice/Results.h>
#include <qelappsupport/cloudservice/ServiceResource.h>
#include <qelcore/Export.h>
#include <qelcore/logging/Log.h>
#include <qelcore/serialization/JSON.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <utility>

namespace qelappsupport::cloudservice {

struct HALLimits {
    std::int32_t max_items = 0;
};

struct HALLink {
    qelcore::ImmutableString href;   // As the document gives it; it may end in a template such as "{?page,size}".
    std::optional<HALLimits> limits; // Unset if the document gives none, or 0.
    bool templated = false;
};

// By the name of the relation.
using HALLinks = std::map<qelcore::ImmutableString, HALLink>;

// All empty if the relation was not found.
struct HALLinkRelation {
    qelcore::ImmutableString relation;
    qelcore::ImmutableString reserved; // always empty
    qelcore::ImmutableString href;
};

enum class FormatTemplatedLinks : std::int32_t {
    kKeepTemplate = 0,
    kStripTemplate = 1, // Cuts a link that is marked as templated at its first "{...}".
};

QEL_EXPORT HALLinkRelation GetLinkRelationFromHALLinks(const HALLinks& inLinks,
                                                       const qelcore::ImmutableString& inRelation,
                                                       FormatTemplatedLinks inFormat);

// What reading one payload into JSON values may build. A payload of up to kReadWholeJSONSize is read whatever its
// shape: it holds at most one value for every 2 bytes, as [0,0,...] does. A longer one may build at most
// kMostJSONValues, about what a real listing of 16 MiB builds. A value and its member's name cost up to about 256
// bytes beside their text, so one reading costs at most kMostJSONReadCost and its text, whatever its server sends. Each
// reading is bounded alone: readings at once never wait for each other.
inline constexpr std::size_t kReadWholeJSONSize = 4 << 20;
inline constexpr std::size_t kMostJSONValues = 1 << 20;
inline constexpr std::size_t kMostJSONReadCost = 256 << 20;

namespace detail {
// Reads a payload's text into JSON values, each of its own, as a conversion may keep and change them. Throws
// qelcore::serialization::parse_exception, saying why, if the text is not JSON or builds more values than its length
// allows.
QEL_EXPORT std::shared_ptr<const qelcore::serialization::JSONValue> ReadJSONPayload(std::string_view inText);

// What a reading that a host compiled against an earlier version of this header holds while it reads a text whole.
// Throws qelcore::serialization::parse_exception, saying why, if the text is longer than kReadWholeJSONSize and
// reading it whole may cost more than 192 MiB: its size and 128 bytes for each value that it may hold. Otherwise it
// does nothing and waits for nothing.
class QEL_EXPORT JSONReadCost {
public:
    explicit JSONReadCost(std::string_view inText);
    JSONReadCost(const JSONReadCost&) = delete;
    JSONReadCost& operator=(const JSONReadCost&) = delete;
    // Defined in the library, where such hosts find it.
    ~JSONReadCost(); // NOLINT(performance-trivially-destructible)

private:
    [[maybe_unused]] std::size_t mCost = 0; // Kept for the size that such hosts compiled in.
};
} // namespace detail

// Every operation may be called from any thread.
template <typename DTO>
class JSONServiceResource : public ServiceResource {
public:
    // Stores the response in any case, and replaces the DTO only if the response passes CheckResponse and parses.
    qelcore::Result SetServerResponse(const qelnet::ResponsePtr& inResponse, const IServiceRef& inService) override {
        DTO parsed{};
        qelcore::Result result = ServiceResource::SetServerResponse(inResponse, inService);
        if (qelcore::ResultSucceeded(result)) {
            result = CheckResponse(inResponse);
        }
        if (qelcore::ResultSucceeded(result)) {
            result = GetDTOFromPayload(inResponse->GetPayload(), parsed);
        }
        if (qelcore::ResultSucceeded(result)) {
            // The response again, as another may have been stored while this one was parsed.
            StoreResponseAndDTO(inResponse, std::move(parsed), inService);
        }
        return result;
    }

    bool CanLoadContentType(const qelcore::ImmutableString& inContentType) const override {
        return inContentType.View().find(qelnet::kHEADER_CONTENT_TYPE_APPLICATION_JSON) != std::string_view::npos;
    }

    // Plain JSON has no links.
    virtual HALLinkRelation GetLinkRelation(const qelcore::ImmutableString& /*inRelation*/) { return {}; }

    // Stores both as they are, without checking or parsing.
    virtual qelcore::Result SetServerResponseWithDTO(const qelnet::ResponsePtr& inResponse, const DTO& inDTO,
                                                     const IServiceRef& inService) {
        StoreResponseAndDTO(inResponse, inDTO, inService);
        return qelcore::kSuccess;
    }

    // Changes outDTO only on success. A standard exception of the conversion is logged and becomes a result; any other
    // reaches the caller. A payload that holds more values than its length allows is not read past them, and fails
    // as malformed text does.
    qelcore::Result GetDTOFromPayload(const qelnet::Payload& inPayload, DTO& outDTO) const {
        const std::string_view text = qelnet::GetBytes(inPayload);
        if (text.empty()) {
            return kErrorEmptyPayload;
        }
        try {
            outDTO = qelcore::serialization::FromJSON<DTO>(*detail::ReadJSONPayload(text));
            return qelcore::kSuccess;
        } catch (const std::exception& error) {
            qelcore::logging::LogException(std::current_exception(), "JSONServiceResource");
            return dynamic_cast<const boost::bad_any_cast*>(&error) ? kErrorWrongJSONType : kErrorMalformedPayload;
        }
    }

    DTO GetDTO() const {
        const std::shared_lock lock(mMutex);
        return mDTO;
    }

protected:
    DTO mDTO{}; // guarded by mMutex

private:
    void StoreResponseAndDTO(const qelnet::ResponsePtr& inResponse, DTO inDTO, const IServiceRef& inService) {
        IServiceRef replaced;
        const std::lock_guard lock(mMutex);
        mDTO = std::move(inDTO);
        replaced = StoreResponse(inResponse, inService);
    }
};

template <typename DTO>
class HALServiceResource : public JSONServiceResource<DTO> {
public:
    bool CanLoadContentType(const qelcore::ImmutableString& inContentType) const override {
        return inContentType.View().find(qelnet::kHEADER_CONTENT_TYPE_APPLICATION_HAL_JSON) != std::string_view::npos;
    }

    // Keeps a template; GetLinkRelationFromHALLinks can strip it.
    HALLinkRelation GetLinkRelation(const qelcore::ImmutableString& inRelation) override {
        const std::shared_lock lock(this->mMutex);
        return GetLinkRelationFromHALLinks(this->mDTO.links, inRelation, FormatTemplatedLinks::kKeepTemplate);
    }
};

} // namespace qelappsupport::cloudservice

// Reads the value of "_links". Each relation must be one link object: a list of them is a wrong type.
template <>
struct QEL_EXPORT qelcore::serialization::JSONConvert<qelappsupport::cloudservice::HALLinks> {
    static qelappsupport::cloudservice::HALLinks FromJSON(const JSONValue& inValue);
};

template <>
struct QEL_EXPORT qelcore::serialization::JSONConvert<qelappsupport::cloudservice::HALLimits> {
    static qelappsupport::cloudservice::HALLimits FromJSON(const JSONValue& inValue);
};
