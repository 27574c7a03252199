#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvanel::appkit
{
// The host names of the release services.
inline constexpr const char* makerSiteBase = "https://brannoch.com";
inline constexpr const char* githubWebHost = "github.com";
inline constexpr const char* githubApiHost = "api.github.com";

// Asks a release service, on request and on its own thread, for the latest released version and
// reports the outcome once to a callback on the message thread. A newer version it has seen is
// kept in the product's update store.
class UpdateChecker : private juce::Thread, private juce::AsyncUpdater
{
public:
    // The transport: one GET of one address.
    struct WebRequest
    {
        virtual ~WebRequest() = default;
        virtual bool connect() = 0;                   // true when a response is available
        virtual int statusCode() = 0;
        virtual int read (void* buffer, int bytes) = 0;  // 0 or less: nothing more comes
        virtual bool finished() = 0;                  // the whole body has arrived
        virtual void cancel() = 0;                    // from any thread; stops at once
    };

    struct Request
    {
        juce::String repository;  // GitHub: owner/name
        juce::String tagPrefix;   // GitHub: list releases and count only tags with this prefix
        juce::String productName;
        juce::String currentVersion;
        std::function<juce::PropertiesFile*()> openStore;
        juce::String lastSeenLatestKey { "updateLastSeenLatest" };
        juce::String lastCheckEpochKey { "updateLastCheckEpoch" };
        juce::String autoCheckKey { "updateAutoCheck" };
        std::int64_t autoCheckIntervalMs = 86400000;
        int timeoutMs = 5000;
        juce::String siteProduct;  // not empty: ask the maker's service
        juce::String siteBase { makerSiteBase };
        juce::String downloadPage;
        std::function<std::unique_ptr<WebRequest> (const juce::String& url, const juce::String& headers, int timeoutMs)>
            makeRequest;
    };

    struct Result
    {
        bool ok = false;
        bool updateAvailable = false;
        juce::String latest, url, notes;
        bool reached = false;
    };

    explicit UpdateChecker (Request);
    ~UpdateChecker() override;

    // Message thread. Runs one check unless one is running or waiting to be delivered; the
    // callback given last receives the outcome.
    void check (std::function<void (Result)> callback);

    // Message thread. Runs a check when the stored choice asks for automatic checks and the last
    // one is at least the interval old (or in the future, or never made); true when one started.
    bool checkIfDue (std::function<void (Result)> callback);

    // A newer version than the running one is remembered in the store. No network.
    bool newerVersionKnown() const;

    juce::String sourceHost() const;
    juce::String releasesPageUrl() const;

    bool usesMakerService() const { return request.siteProduct.isNotEmpty(); }

    Request request;

private:
    // One request on a thread of its own, shared with it: a transport that never returns keeps
    // only this alive, never the checker.
    struct Fetch;

    void run() override;
    void handleAsyncUpdate() override;

    std::function<void (Result)> onResult;
    Result pending;
    juce::CriticalSection requestLock;
    std::shared_ptr<Fetch> job;  // guarded by requestLock
    bool busy = false;  // message thread: a check runs or waits for its delivery
};

// The base-address rule: "https://" and a lower-case host name, nothing else. Empty when broken.
juce::String hostOfSiteBase (const juce::String& siteBase);

// A link from a network answer that may be stored and shown: https, on `host` (any letter case),
// at most 2048 characters of a plain URL alphabet.
bool isAllowedLink (const juce::String& link, const juce::String& host);

// libcurl's transport for the checker: certificate checks on, https only, at most three
// redirects and only to https on the same host, cancel from any thread.
struct TransportOptions
{
    juce::String caFile;     // trust these certificates instead of the system's
    juce::StringArray connectTo;  // curl's "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries
};

std::unique_ptr<UpdateChecker::WebRequest> makeCurlRequest (const juce::String& url, const juce::String& headers,
                                                            int timeoutMs, const TransportOptions& = {});
} // namespace corvanel::appkit
