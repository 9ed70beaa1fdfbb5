// One answer of a cloud service, kept together with the service that produced it. Derived resources build their data
// from it: see HALServiceResource.h.
#pragma once

#include <qelappsupport/cloudservice/IService.h>
#include <qelcore/Export.h>
#include <qelcore/classref/Unknown.h>
#include <qelcore/utility/Result.h>
#include <qelnet/Response.h>

#include <shared_mutex>

namespace qelappsupport::cloudservice {

// Every operation may be called from any thread.
class QEL_EXPORT IServiceResource : public qelcore::classref::Unknown {
public:
    static constexpr qelcore::Guid kInterfaceID{0x67473DA6F7F4C122, 0x227046AA2C07DBA9};

    // Whether there is a response and its status is one of 200 to 299, and it was not cut at its limit. Says nothing
    // else about its payload.
    virtual bool IsLoaded() const = 0;

    // Replaces the response, also with none. The service is kept alive from now on; an empty one changes nothing.
    virtual qelcore::Result SetServerResponse(const qelnet::ResponsePtr& inResponse, const IServiceRef& inService) = 0;
};

class QEL_EXPORT ServiceResource : public IServiceResource {
public:
    static constexpr qelcore::Guid kInterfaceID{0xB24C89276024DDCB, 0x9EBB9E784E714BB8};

    void* GetInterfaceByID(const qelcore::Guid& inID) override;
    bool IsLoaded() const override;

    // Never fails here.
    qelcore::Result SetServerResponse(const qelnet::ResponsePtr& inResponse, const IServiceRef& inService) override;

    // Asked by resources that parse the payload; the text is empty if the response names no type. Always true here.
    virtual bool CanLoadContentType(const qelcore::ImmutableString& inContentType) const;

protected:
    // Success if there is a response, with a successful status and a content type that this resource can load.
    qelcore::Result CheckResponse(const qelnet::ResponsePtr& inResponse) const;

    // SetServerResponse for a caller that holds mMutex. Returns the service that was replaced, to be released outside
    // the lock: its destructor may run completions that use this resource.
    [[nodiscard]] IServiceRef StoreResponse(const qelnet::ResponsePtr& inResponse, const IServiceRef& inService);

    mutable std::shared_mutex mMutex; // Guards the members below, and what derived resources have parsed.
    qelnet::ResponsePtr mServerResponse;
    IServiceRef mService;
};

} // namespace qelappsupport::cloudservice
