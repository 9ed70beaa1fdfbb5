// Searching the Pixmere media service:
//
//     search::Search({u"harbour", u"dawn"}, {{kSearchParameter_SortingOrder, kSortingOrder_Popularity}},
//                    {kResultColumn_ThumbnailURL}, connection, 0, 50, callback);
//
// Failures are traced and logged under "qelappsupport.pixmere.search".
#pragma once

#include <qelappsupport/pixmere/ClientPixmereConnection.h>
#include <qelappsupport/pixmere/PixmereTypes.h>
#include <qelappsupport/pixmere/SearchResults.h>
#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qelcore {
using UTF16StringVec = std::vector<UTF16String>;
}

namespace qelappsupport::pixmere::search {

enum class Error : std::int32_t {
    kNone = 0,
    kNoAccessToken = 1,
    kRequestNotStarted = 2, // The service's host is unset, for one.
    kRequestFailed = 3,     // No answer, or any status but 200.
    kUnreadableAnswer = 4,  // Not the JSON of an answer, or it holds more than any real one.
};

using ResultColumns = std::vector<qelcore::UTF8String>;

// The results live until it returns. After an error they hold at most the URL of the request.
using PixmereSearchCallbackPtr = std::shared_ptr<std::function<void(Error, const Results&)>>;

// Asks for at most inLimit assets, from the index inOffset on; without words, for those of the connection's gallery.
// The count, the IDs and the title always come; inResultColumns names what else should. Of a longer list in the answer
// only the first inLimit are read (for a limit below 1, which is sent as it stands, the first 2,500: the most that the
// service sends); the rest must be JSON, but are never looked at.
//
// Does not wait. The callback, if there is one, runs once: on any thread, and possibly inside this call.
QEL_EXPORT void Search(const qelcore::UTF16StringVec& inSearchWords, const QueryKeyValuePairs& inQueryPairs,
                       const ResultColumns& inResultColumns, const ClientPixmereConnectionPtr& inConnection,
                       int inOffset, int inLimit, const PixmereSearchCallbackPtr& inCallback);

} // namespace qelappsupport::pixmere::search
