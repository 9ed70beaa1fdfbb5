// Asks the user-tracking service whether the current user may be tracked by personally identifiable information. The
// library never asks by itself, and the analytics consent does not apply to the question.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>

#include <functional>

namespace qelappsupport::analytics {

// The service's host, and the client secret with which its token is asked for, in production and in staging.
inline constexpr qelcore::config::Setting kUserTrackingHost{"analytics.user_tracking_host"};
inline constexpr qelcore::config::Setting kUserTrackingClientSecret{"analytics.user_tracking_client_secret"};
inline constexpr qelcore::config::Setting kUserTrackingStageHost{"analytics.user_tracking_stage_host"};
inline constexpr qelcore::config::Setting kUserTrackingStageClientSecret{"analytics.user_tracking_stage_client_secret"};

// The result is a qelcore::Result: success, the token cache's failure, or kErrorUnknown if the service gave no readable
// answer. The flag is true exactly when it answered "PII".
using UserTrackingRequestCompletion = std::function<void(int inResult, bool inTrackingFlag)>;

// True: the completion runs once, on any thread and possibly inside this call. False, and it never does, if no token
// can be asked for. The completion must not be empty. Any thread.
QEL_EXPORT bool IssueFetchUserTrackingRequest(const UserTrackingRequestCompletion& inCompletion);

} // namespace qelappsupport::analytics
