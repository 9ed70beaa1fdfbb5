// Ships small JSON records to the ingestion service in batches. The library feeds it the process's structured log
// records of error level or graver, and its diagnostic trails; a host may add records of its own.
//
// Nothing leaves until the host has called InitializeSplunkLogger and the analytics pipeline has found a user who
// allows it. With the feature "porvane-auth" on, that takes a registered user and a consent provider that answers
// kGranted (see ZRMAdvancedAnalyticsLibraryAPI); it is asked every ten seconds until it has decided.
//
// Everything here may be called from any thread, before `main` and during exit.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>
#include <qelcore/serialization/JSON.h>

#include <boost/date_time/posix_time/ptime.hpp>

#include <memory>
#include <string>

namespace qelappsupport::analytics {

// Where batches go in the staging environment; otherwise they go to kIngestionHost. While the one that applies is
// unset, they are refused and lost.
inline constexpr qelcore::config::Setting kIngestionStageHost{"analytics.ingestion_stage_host"};

class QEL_EXPORT SplunkLogger {
public:
    // Releasing the logger drops what is queued, and lets requests under way finish.
    virtual ~SplunkLogger();

    // Stops sending for good, cancels the requests under way and waits for them to end.
    virtual void Shutdown() = 0;

    // Takes the record over and queues it; the time is UTC. Never waits for the network. Only the newest 250 records
    // are kept, and a batch that fails is not sent again. Once sending has been ruled out, or the application is
    // terminating, the record is ignored.
    virtual void Log(qelcore::serialization::grammar::object&& ioData, const boost::posix_time::ptime& inTime) = 0;

    // Lets sending begin; only the first call counts. The library calls it when it has found the user.
    virtual void Startup() = 0;
};

// Names the ingestion project, which is also the key that the service asks for. Call it before the initializers run.
QEL_EXPORT void InitializeSplunkLogger(const std::string& inProjectID);
QEL_EXPORT std::string GetSplunkLoggerProjectID();

// The process's one logger; a new, unstarted one if nobody holds it. Never null.
QEL_EXPORT std::shared_ptr<SplunkLogger> CreateSplunkLogger();

} // namespace qelappsupport::analytics
