// request_chain: GET requests through a service's whole chain with a cached token, against bare libcurl. Both sides
// send the same headers to the same TLS server, ten at a time, over connections that stay open.

#include <bench/support/Comparison.h>
#include <qelappsupport/cloudservice/tests/Samples.h>
#include <tests/support/CertificateAuthority.h>
#include <tests/support/HALService.h>
#include <tests/support/TokenHost.h>

#include <curl/curl.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>

namespace {

constexpr int kRequests = 1000;
constexpr int kConcurrency = 10;

// Answers requests that carry the token T, which is what the chain is granted and what the bare
// client writes in its header.
struct Cloud : qeltest::HALService {
    Cloud() : HALService({.mRecord = false}) { AcceptOnly("T"); }
};

// The server starts on the first call and lives until the program ends, so both sides and all
// rounds meet the same one.
const std::string& GetURL() {
    static const Cloud sCloud;
    static const std::string sURL = sCloud.EntryUrl();
    return sURL;
}

void ThroughTheChain(benchmark::State& ioState) {
    const qelnet::URL url = GetURL();
    qelappsupport::cloudservice::test::SampleService service;
    service.ConfigureRequestThrottling(kConcurrency, kConcurrency);
    service.ConfigureCached(url);

    const qeltest::TokenHost host;
    // The token is requested and granted before the timed loop, so the loop does not pay for
    // fetching it.
    service.FetchZUATokenAsync([](auto&&...) {}, true);
    host.Request(0).Grant("T");

    // Shared with the callbacks, because wait can return while the last callback is still inside
    // count_down. Its copy of the pointer keeps the latch alive until it is done.
    struct Batch {
        std::latch mEnded{kRequests};
        std::atomic<int> mSucceeded{0};
    };
    for ([[maybe_unused]] auto iteration : ioState) {
        const auto batch = std::make_shared<Batch>();
        const auto complete = [batch](const qelnet::RequestID&, const qelnet::ResponsePtr& inResponse) {
            // The success is added before the latch counts down, so mSucceeded is final once wait
            // returns.
            batch->mSucceeded += inResponse->HasSuccessStatus() && inResponse->GetPayload();
            batch->mEnded.count_down();
        };
        for (int request = 0; request < kRequests; ++request) {
            // A request that could not be started is counted down here, or the wait below would
            // not end. It adds no success, so the total falls short of 1000 and the run is
            // reported as failed.
            if (qelcore::ResultFailed(service.HttpGet(qelcore::Guid::CreateUnique(), complete, url, {}, {}, true))) {
                batch->mEnded.count_down();
            }
        }
        batch->mEnded.wait();
        if (batch->mSucceeded != kRequests) {
            ioState.SkipWithError("a request failed");
            break;
        }
    }
}

// One thread that reuses its handles and starts the next request as soon as one ends.
class BareClient {
public:
    // curl copies the URL and the certificate path, but it keeps the pointers to the header list
    // and the transfers. The client must therefore stay at its address, and the list must outlive
    // the handles.
    explicit BareClient(const std::string& inURL) {
        for (Transfer& transfer : mTransfers) {
            curl_easy_setopt(transfer.mHandle, CURLOPT_URL, inURL.c_str());
            curl_easy_setopt(transfer.mHandle, CURLOPT_CAINFO, qeltest::CertificateAuthority::Get().File().c_str());
            curl_easy_setopt(transfer.mHandle, CURLOPT_HTTPHEADER, mHeaders);
            curl_easy_setopt(transfer.mHandle, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(transfer.mHandle, CURLOPT_WRITEFUNCTION, Receive);
            curl_easy_setopt(transfer.mHandle, CURLOPT_WRITEDATA, &transfer);
            curl_easy_setopt(transfer.mHandle, CURLOPT_PRIVATE, &transfer);
        }
        // The option is read as a long through variable arguments, so the int constant has to be
        // converted.
        curl_multi_setopt(mMulti, CURLMOPT_MAXCONNECTS, long{kConcurrency});
    }

    // The easy handles go first, while the headers they point to still exist. SendAll has already
    // taken them out of the multi handle.
    ~BareClient() {
        for (const Transfer& transfer : mTransfers) {
            curl_easy_cleanup(transfer.mHandle);
        }
        curl_multi_cleanup(mMulti);
        curl_slist_free_all(mHeaders);
    }

    // Returns how many succeeded.
    int SendAll() {
        // Starts the first ten. The handles are outside the multi handle between calls, so they
        // can be added afresh each time.
        for (const Transfer& transfer : mTransfers) {
            curl_multi_add_handle(mMulti, transfer.mHandle);
        }
        int ended = 0;
        int succeeded = 0;
        for (int ignored = 0; ended < kRequests;) {
            curl_multi_poll(mMulti, nullptr, 0, 1000, nullptr);
            curl_multi_perform(mMulti, &ignored);
            while (const CURLMsg* message = curl_multi_info_read(mMulti, &ignored)) {
                Transfer* transfer = nullptr;
                long status = 0;
                // Finds our transfer through the pointer stored as CURLOPT_PRIVATE. The message is
                // not touched after this, because removing the handle makes it invalid.
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
                curl_easy_getinfo(transfer->mHandle, CURLINFO_RESPONSE_CODE, &status);
                // A transfer that broke before a response has status 0. It still counts as ended,
                // so the loop finishes, but not as succeeded.
                succeeded += status == 200 && !transfer->mBody.empty();
                transfer->mBody.clear();
                // A finished handle must be removed before it can be added again, which is what
                // starts its next request.
                curl_multi_remove_handle(mMulti, transfer->mHandle);
                // Ten requests start up front and one more after each of the first 990 ends, which
                // makes 1000. At the 990th end 990 + 10 still passes; at the 991st it no longer
                // does.
                if (++ended + kConcurrency <= kRequests) {
                    curl_multi_add_handle(mMulti, transfer->mHandle);
                }
            }
        }
        return succeeded;
    }

private:
    struct Transfer {
        CURL* mHandle = curl_easy_init();
        std::string mBody;
    };

    // curl always passes 1 as the element size, so that parameter is ignored. Returning less than
    // inSize would make curl abort the transfer.
    static std::size_t Receive(char* inData, std::size_t, std::size_t inSize, void* ioTransfer) {
        static_cast<Transfer*>(ioTransfer)->mBody.append(inData, inSize);
        return inSize;
    }

    Transfer mTransfers[kConcurrency];
    CURLM* mMulti = curl_multi_init();
    curl_slist* mHeaders =
        curl_slist_append(curl_slist_append(nullptr, "Authorization: Bearer T"), "X-Api-Key: client");
};

void ThroughBareCurl(benchmark::State& ioState) {
    // Static, so the connections opened in the first round serve the later ones too.
    static BareClient sClient(GetURL());
    for ([[maybe_unused]] auto iteration : ioState) {
        if (sClient.SendAll() != kRequests) {
            ioState.SkipWithError("a request failed");
            break;
        }
    }
}

const qelbench::Comparison kRequestChain{"request_chain", 1.3, ThroughTheChain, ThroughBareCurl, 5};

} // namespace
