// One push notification, as a host fills it in. Nothing is validated.
#pragma once

#include <qelcore/string/String.h>

#include <cstdint>
#include <map>
#include <vector>

namespace qelappsupport::puv {

struct AddNotification {
    // Always sent.
    std::vector<qelcore::UTF8String> mUserIDs;
    qelcore::UTF8String mType;
    qelcore::UTF8String mSubType;
    qelcore::UTF8String mPayload;

    // Left out while empty or 0.
    qelcore::UTF8String mZUAOrg;
    std::map<qelcore::UTF8String, qelcore::UTF8String> mMetadata;
    qelcore::UTF8String mExpiryTimestamp;
    qelcore::UTF8String mTransient;
    qelcore::UTF8String mSourceContext;
    std::vector<qelcore::UTF8String> mTargetDevices;
    std::int32_t mTimestamp = 0;
    qelcore::UTF8String mTrackingSystemPayload;
};

using AddNotificationVector = std::vector<AddNotification>;

} // namespace qelappsupport::puv
