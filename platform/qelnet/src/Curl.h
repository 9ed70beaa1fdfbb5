// Owners of libcurl's objects.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace qelnet {

struct CurlDeleter {
    void operator()(CURL* inHandle) const { curl_easy_cleanup(inHandle); }
    void operator()(curl_slist* inList) const { curl_slist_free_all(inList); }
};

using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;

} // namespace qelnet
