/*
 * Asks the maker's site or GitHub for the latest release, judges the answer and remembers a newer
 * version in the update store. A check goes from check() on the message thread to run() on the
 * worker, which hands the request to a detached thread and waits for it. The outcome returns
 * through pending and handleAsyncUpdate(), which writes the store, clears busy and then calls the
 * callback. The detached thread shares a Fetch with the checker and nothing else, so the
 * destructor can cancel it, wait a bounded time and leave.
 */
#include "appkit/UpdateChecker.h"

#include "appkit/UpdateStore.h"
#include "appkit/VersionTexts.h"

#include <thread>

namespace corvanel::appkit
{
namespace
{
// Borrows the string's UTF-8 bytes, so the String must outlive the view. A temporary is enough for
// a direct call argument, not for a stored view.
std::string_view viewOf (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

juce::String fromStd (const std::string& text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

bool isHostCharacter (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool isLinkCharacter (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || juce::String ("#%&+,-./:=?@_~").containsChar (c);
}

// The product goes into the query string unescaped, hence the narrow alphabet: "synth-2" passes,
// "Synth" and "-synth" do not.
bool isSiteProduct (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 64 || text.startsWithChar ('-'))
        return false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (! ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

juce::String withoutSpaces (const juce::String& text) { return text.removeCharacters (" "); }

juce::String nowText() { return juce::String (juce::Time::currentTimeMillis()); }
} // namespace

struct UpdateChecker::Fetch
{
    // Copies the request, so the detached thread can still read it after the checker is gone.
    explicit Fetch (const Request& r) : request (r) {}

    Result fetch();
    Result makerAnswerToResult (const juce::MemoryBlock& body) const;
    Result releasesToResult (const juce::String& text) const;
    bool usesMakerService() const { return request.siteProduct.isNotEmpty(); }
    juce::String sourceHost() const;
    juce::String releasesPageUrl() const;
    bool threadShouldExit() const { return stop.load(); }
    // From any thread: stops the transport at once.
    void cancel()
    {
        // fetch() withdraws current under this same lock before it destroys the transport, so the
        // pointer stays valid during the call below.
        const juce::ScopedLock lock (requestLock);
        stop = true;
        if (current != nullptr)
            current->cancel();
    }

    const Request request;
    juce::CriticalSection requestLock;
    WebRequest* current = nullptr;
    std::atomic<bool> stop { false };
    juce::WaitableEvent done { true };  // stays signalled: the worker and the destructor both wait
    Result result;
};

juce::String hostOfSiteBase (const juce::String& siteBase)
{
    if (! siteBase.startsWith ("https://"))
        return {};
    const auto host = siteBase.substring (8);
    if (host.isEmpty() || host.length() > 253 || host.startsWithChar ('-') || host.startsWithChar ('.')
        || host.endsWithChar ('.'))
        return {};
    for (auto p = host.getCharPointer(); ! p.isEmpty();)
        if (! isHostCharacter (p.getAndAdvance()))
            return {};
    return host;
}

bool isAllowedLink (const juce::String& link, const juce::String& host)
{
    if (host.isEmpty())
        return false;
    const int length = link.length();
    if (length > 2048 || length < 8 + host.length() || ! link.startsWith ("https://"))
        return false;
    for (auto p = link.getCharPointer(); ! p.isEmpty();)
        if (! isLinkCharacter (p.getAndAdvance()))
            return false;
    if (! link.substring (8, 8 + host.length()).equalsIgnoreCase (host))
        return false;
    // The host must end where the compared text ends. Without this test "github.com.other" and
    // "github.com@other" would pass for github.com; a port is refused as well.
    const auto after = link.substring (8 + host.length());
    return after.isEmpty() || after.startsWithChar ('/') || after.startsWithChar ('?') || after.startsWithChar ('#');
}

UpdateChecker::UpdateChecker (Request r) : juce::Thread (r.productName + " UpdateChecker"), request (std::move (r))
{
    // The destructor's waits and the reading deadline in fetch() are computed from this value, so
    // it is kept between 1 and 30 seconds.
    request.timeoutMs = juce::jlimit (1000, 30000, request.timeoutMs);
    if (! request.openStore)
        return;
    if (auto* store = request.openStore())
    {
        const auto key = request.lastSeenLatestKey;
        const auto running = request.currentVersion;
        // After an update the remembered version may be the running one. With 1.4.0 running, a
        // stored 1.4.0 is removed and a stored 1.5.0 stays.
        editSharedProperties (*store, [&] (juce::PropertiesFile& file) {
            const auto seen = file.getValue (key);
            if (seen.isNotEmpty() && ! isNewer (viewOf (running), viewOf (seen)))
                file.removeValue (key);
        });
    }
}

UpdateChecker::~UpdateChecker()
{
    // The exit flag must be set before job is read. run() tests the flag under requestLock before
    // it stores job, so either run() gives up or the fetch is found here and cancelled.
    signalThreadShouldExit();
    std::shared_ptr<Fetch> running;
    {
        const juce::ScopedLock lock (requestLock);
        running = job;
    }
    if (running != nullptr)
    {
        running->cancel();
        // A request that honours the cancel ends here at once; one that does not is given up
        // after its own time-out and keeps only what it shares with its thread.
        running->done.wait ((double) request.timeoutMs + 3000.0);
    }
    // The worker only waits for the request, so it ends at once and is never killed.
    stopThread (request.timeoutMs + 3000);
    // Comes after the wait for the worker, because a worker still in run() could trigger another
    // update behind it.
    cancelPendingUpdate();
}

void UpdateChecker::check (std::function<void (Result)> callback)
{
    // Replaced before the busy test: a call during a running check starts no second one but takes
    // over its outcome, and the earlier callback is dropped.
    onResult = std::move (callback);
    if (busy)
        return;
    // A worker that has delivered may still be on its way out.
    waitForThreadToExit (1000);
    busy = true;
    // When no worker can start, the callback gets an empty Result before check() returns. busy is
    // cleared and the callback moved out first, so that it can itself call check().
    if (isThreadRunning() || ! startThread())
    {
        busy = false;
        auto take = std::move (onResult);
        onResult = nullptr;
        if (take)
            take (Result {});
    }
}

bool UpdateChecker::checkIfDue (std::function<void (Result)> callback)
{
    auto* store = request.openStore ? request.openStore() : nullptr;
    if (busy || store == nullptr)
        return false;
    refreshSharedProperties (*store);
    if (! store->getBoolValue (request.autoCheckKey, true))
        return false;
    const auto last = store->getValue (request.lastCheckEpochKey).trim();
    const auto now = juce::Time::currentTimeMillis();
    const bool known = last.isNotEmpty() && last.containsOnly ("0123456789");
    const auto then = known ? last.getLargeIntValue() : (juce::int64) 0;
    // With the default interval of 86400000 ms, a check made 3600000 ms ago is not due. A missing,
    // non-numeric or future time makes one due, so a clock that was set back does not hold checks
    // off.
    if (known && then <= now && now - then < request.autoCheckIntervalMs)
        return false;
    check (std::move (callback));
    return true;
}

bool UpdateChecker::newerVersionKnown() const
{
    if (! request.openStore)
        return false;
    auto* store = request.openStore();
    if (store == nullptr)
        return false;
    refreshSharedProperties (*store);
    const auto seen = store->getValue (request.lastSeenLatestKey);
    return seen.isNotEmpty() && isNewer (viewOf (request.currentVersion), viewOf (seen));
}

juce::String UpdateChecker::sourceHost() const { return Fetch (request).sourceHost(); }

juce::String UpdateChecker::releasesPageUrl() const { return Fetch (request).releasesPageUrl(); }

juce::String UpdateChecker::Fetch::sourceHost() const
{
    if (usesMakerService())
        return hostOfSiteBase (request.siteBase);
    return githubWebHost;
}

juce::String UpdateChecker::Fetch::releasesPageUrl() const
{
    if (usesMakerService())
        return request.downloadPage.isNotEmpty() ? request.downloadPage : request.siteBase;
    return juce::String ("https://") + githubWebHost + "/" + request.repository
           + (request.tagPrefix.isNotEmpty() ? "/releases" : "/releases/latest");
}

void UpdateChecker::run()
{
    auto fetch = std::make_shared<Fetch> (request);
    {
        const juce::ScopedLock lock (requestLock);
        if (threadShouldExit())
            return;
        job = fetch;
    }
    // The lambda holds the Fetch, not the checker, so a hanging transport does not keep the worker
    // from leaving. result is written before done is signalled; whoever has waited on done may
    // read it.
    std::thread ([fetch] {
        fetch->result = fetch->fetch();
        fetch->done.signal();
    }).detach();
    while (! fetch->done.wait (20.0))
        if (threadShouldExit())
            return;
    {
        const juce::ScopedLock lock (requestLock);
        job = nullptr;
    }
    if (threadShouldExit())
        return;
    // pending needs no lock: it is written before the update is triggered, and no new worker
    // starts until handleAsyncUpdate() has cleared busy.
    pending = fetch->result;
    triggerAsyncUpdate();
}

UpdateChecker::Result UpdateChecker::Fetch::fetch()
{
    if (threadShouldExit())
        return {};
    juce::String address, headers;
    const auto agent = "User-Agent: " + withoutSpaces (request.productName) + "-UpdateChecker\r\n";
    if (usesMakerService())
    {
        if (! isSiteProduct (request.siteProduct) || sourceHost().isEmpty())
            return {};
        address = request.siteBase + "/api/latest?product=" + request.siteProduct + "&v="
                  + juce::String (normalizedVersion (viewOf (request.currentVersion)));
        headers = agent + "Accept: application/json";
    }
    else
    {
        headers = agent + "Accept: application/vnd.github+json\r\nX-GitHub-Api-Version: 2022-11-28";
        address = juce::String ("https://") + githubApiHost + "/repos/" + request.repository
                  + (request.tagPrefix.isNotEmpty() ? "/releases?per_page=20" : "/releases/latest");
    }

    auto transport = request.makeRequest ? request.makeRequest (address, headers, request.timeoutMs)
                                         : makeCurlRequest (address, headers, request.timeoutMs);
    if (transport == nullptr)
        return {};
    {
        // The stop flag is tested and the transport published under one lock, so a cancel() either
        // prevents connect() or finds the transport it has to stop.
        const juce::ScopedLock lock (requestLock);
        if (threadShouldExit())
            return {};
        current = transport.get();
    }

    constexpr size_t cap = 1048576;
    juce::MemoryBlock body;
    bool complete = false;
    const bool connected = transport->connect();
    if (connected && transport->statusCode() == 200)
    {
        // Limits the body as a whole, not a single read: with timeoutMs at 5000, no further read
        // starts after 10 seconds, however steadily bytes trickle in.
        const double deadline = juce::Time::getMillisecondCounterHiRes() + 2.0 * request.timeoutMs;
        char buffer[1024];
        while (body.getSize() < cap && ! threadShouldExit() && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            // Keeps the body within cap: with 1048000 bytes collected, at most 576 more are read.
            const int room = (int) std::min<size_t> (sizeof (buffer), cap - body.getSize());
            const int n = transport->read (buffer, room);
            if (n > 0)
            {
                body.append (buffer, (size_t) n);
                continue;
            }
            // Reached only when a read brings nothing more. A body that hits the cap or the
            // deadline in the loop condition stays incomplete, and the maker's answer is then
            // dropped.
            complete = transport->finished() && juce::Time::getMillisecondCounterHiRes() < deadline;
            break;
        }
    }
    {
        // Must come before reset(), so that a later cancel() finds null instead of a destroyed
        // transport.
        const juce::ScopedLock lock (requestLock);
        current = nullptr;
    }
    transport.reset();

    if (threadShouldExit() || body.isEmpty())
    {
        Result failed;
        failed.reached = connected;
        return failed;
    }

    if (usesMakerService())
    {
        auto result = complete ? makerAnswerToResult (body) : Result {};
        result.reached = true;
        return result;
    }

    const std::string_view bytes (static_cast<const char*> (body.getData()), body.getSize());
    const auto text = bytes.substr (0, bytes.find ('\0'));
    Result result;
    if (isWellFormedUtf8 (text))
        result = releasesToResult (juce::String::fromUTF8 (text.data(), (int) text.size()));
    result.reached = true;
    return result;
}

UpdateChecker::Result UpdateChecker::Fetch::makerAnswerToResult (const juce::MemoryBlock& body) const
{
    const auto answer = readSiteAnswer ({ static_cast<const char*> (body.getData()), body.getSize() });
    if (! answer.valid)
        return {};
    Result result;
    result.ok = true;
    result.latest = fromStd (answer.latest);
    const auto url = fromStd (answer.url);
    result.url = isAllowedLink (url, sourceHost()) ? url : releasesPageUrl();
    result.notes = fromStd (sanitizeNotes (answer.notes));
    result.updateAvailable = isNewer (viewOf (request.currentVersion), answer.latest);
    return result;
}

UpdateChecker::Result UpdateChecker::Fetch::releasesToResult (const juce::String& text) const
{
    const auto parsed = juce::JSON::parse (text);
    juce::var release = parsed;
    juce::String versionText;
    if (request.tagPrefix.isNotEmpty())
    {
        const auto* list = parsed.getArray();
        if (list == nullptr)
            return {};
        std::vector<ReleaseEntry> entries;
        for (const auto& element : *list)
        {
            ReleaseEntry entry;
            entry.tag = element.getProperty ("tag_name", {}).toString().trim().toStdString();
            entry.eligible = ! (bool) element.getProperty ("draft", false) && ! (bool) element.getProperty ("prerelease", false);
            // Ineligible entries are added too, because the chosen index is used for both entries
            // and list. Skipping them would shift it to another release.
            entries.push_back (std::move (entry));
        }
        const int chosen = pickRelease (entries, viewOf (request.tagPrefix));
        if (chosen < 0)
            return {};
        release = (*list)[chosen];
        // With the prefix "synth-", the tag "synth-v1.4.0" leaves "v1.4.0" for stripV() below.
        versionText = fromStd (entries[(size_t) chosen].tag).substring (request.tagPrefix.length());
    }
    if (! release.isObject())
        return {};
    if (request.tagPrefix.isEmpty())
        versionText = release.getProperty ("tag_name", {}).toString();
    const auto version = stripV (versionText);
    if (! isStrictVersion (viewOf (version)))
        return {};

    Result result;
    result.ok = true;
    result.latest = version;
    // Only a link to the release service's own site is kept; anything else is its releases page.
    const auto url = release.getProperty ("html_url", {}).toString();
    result.url = isAllowedLink (url, githubWebHost) ? url : releasesPageUrl();
    result.notes = fromStd (sanitizeNotes (viewOf (release.getProperty ("name", {}).toString())));
    result.updateAvailable = isNewer (viewOf (request.currentVersion), viewOf (version));
    return result;
}

void UpdateChecker::handleAsyncUpdate()
{
    auto* store = request.openStore ? request.openStore() : nullptr;
    const auto delivered = pending;
    // For GitHub only a usable answer counts as a check, so a failed one is due again at the next
    // checkIfDue(). For the maker's service any response counts, and even an unusable one starts
    // the interval anew.
    if (store != nullptr && (delivered.ok || (usesMakerService() && delivered.reached)))
    {
        editSharedProperties (*store, [&] (juce::PropertiesFile& file) {
            if (delivered.ok)
            {
                if (delivered.updateAvailable && delivered.latest.isNotEmpty())
                    file.setValue (request.lastSeenLatestKey, delivered.latest);
                else
                    file.removeValue (request.lastSeenLatestKey);
            }
            file.setValue (request.lastCheckEpochKey, nowText());
        });
    }
    // State is reset before the callback runs, so the callback may call check() at once. It
    // receives the local copy, which that new check cannot overwrite.
    busy = false;
    auto take = std::move (onResult);
    onResult = nullptr;
    if (take)
        take (delivered);
}
} // namespace corvanel::appkit
