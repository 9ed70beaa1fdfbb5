/*
 * Holds the last server response of a resource together with the service it came with, both under
 * one mutex. SetServerResponse stores whatever it is given, even null, without calling
 * CheckResponse, and IsLoaded judges the stored response afterwards.
 */
#include <qelappsupport/cloudservice/ServiceResource.h>

#include <qelappsupport/cloudservice/Results.h>

#include <mutex>
#include <utility>

namespace qelappsupport::cloudservice {

void* ServiceResource::GetInterfaceByID(const qelcore::Guid& inID) {
    return inID == kInterfaceID || inID == IServiceResource::kInterfaceID ? this : nullptr;
}

bool ServiceResource::IsLoaded() const {
    const std::shared_lock lock(mMutex);
    return mServerResponse && mServerResponse->HasSuccessStatus();
}

qelcore::Result ServiceResource::SetServerResponse(const qelnet::ResponsePtr& inResponse,
                                                   const IServiceRef& inService) {
    // Declared before the lock, so it is destroyed after it: if this was the last reference, the
    // old service is torn down with the mutex already free.
    IServiceRef replaced;
    const std::lock_guard lock(mMutex);
    replaced = StoreResponse(inResponse, inService);
    return qelcore::kSuccess;
}

bool ServiceResource::CanLoadContentType(const qelcore::ImmutableString&) const {
    return true;
}

qelcore::Result ServiceResource::CheckResponse(const qelnet::ResponsePtr& inResponse) const {
    if (!inResponse) {
        return kErrorNoResponse;
    }
    // The status alone: an answer cut at its limit has a status of success and fails for its missing payload.
    if (!inResponse->HasSuccessStatusCode()) {
        return kErrorUnsuccessfulStatus;
    }
    return CanLoadContentType(inResponse->GetHeader(qelnet::kHEADER_CONTENT_TYPE)) ? qelcore::kSuccess
                                                                                   : kErrorWrongContentType;
}

// The caller must hold mMutex. A null service leaves the present one in place, while the response
// is replaced in any case.
IServiceRef ServiceResource::StoreResponse(const qelnet::ResponsePtr& inResponse, const IServiceRef& inService) {
    mServerResponse = inResponse;
    return inService ? std::exchange(mService, inService) : nullptr;
}

} // namespace qelappsupport::cloudservice
