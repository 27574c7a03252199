/*
 * Exercises the update checker without a network. A Script says how the pretend transport behaves,
 * FakeRequest plays it back, and MakerFixture joins both to a product's update store in a
 * ready-made request. A check does its transport work away from the test thread and reports
 * through the JUCE message queue, so deliver() has to pump that queue before a result can show up.
 * The tests then compare the result, the stored keys and the transport's counters. A script has to
 * be filled in before check() is called, because the running request reads it by reference.
 */
#include "Eventually.h"
#include "KitTestKit.h"

#include "appkit/UpdateChecker.h"
#include "appkit/UpdateStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace juce
{
// Declared by hand, so the signature has to match JUCE's own definition for the test to link.
// Passing true makes the call return false at once when the queue is empty, which is what ends the
// drain loops below.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace kit = corvanel::appkit;
using Checker = kit::UpdateChecker;

namespace
{
// Runs the message loop until the checker delivers or the time is up.
std::optional<Checker::Result> deliver (Checker& checker, int ms = 8000)
{
    // Not synchronised: this relies on the callback running on this thread, from a message
    // dispatched in the loop below.
    std::optional<Checker::Result> got;
    checker.check ([&got] (Checker::Result r) { got = r; });
    // The steady clock keeps the limit right even if the system time is changed during the run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (! got && std::chrono::steady_clock::now() < end)
    {
        // Empties the queue before sleeping, so a result that sits behind other messages is not
        // held up by 2 ms for each of them.
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    // Still empty when the time ran out, so callers assert has_value() before they read a field.
    return got;
}

// A scripted transport.
struct Script
{
    bool connects = true;
    int status = 200;
    std::string body;
    // When false, finished() stays false even after the last byte, which plays a response that was
    // cut off.
    bool finishes = true;
    bool blockInConnect = false;  // until cancelled
    // Atomic because the checker's thread raises made while the test thread polls it.
    std::atomic<int> made { 0 }, cancels { 0 };
    // Plain strings, written when a request is made; the tests read them only after a result has
    // been delivered.
    juce::String lastUrl, lastHeaders;
};

// Plays one Script as a web request. Each request has its own read position, so a second check
// with the same script gets the body from the start again, while the counters add up in the shared
// script.
class FakeRequest final : public Checker::WebRequest
{
public:
    explicit FakeRequest (Script& s) : script (s) {}
    bool connect() override
    {
        if (script.blockInConnect)
        {
            std::unique_lock<std::mutex> lock (mutex);
            // The predicate is tested under the lock before waiting, so a cancel that arrives
            // before connect() gets here is not lost and the wait ends at once.
            wake.wait (lock, [this] { return cancelled; });
            return false;
        }
        return script.connects;
    }
    int statusCode() override { return script.status; }
    int read (void* buffer, int bytes) override
    {
        // Never copies more than what is left, so the call after the last byte returns 0. With a
        // 10-byte body and a 4-byte buffer the calls return 4, 4, 2 and 0.
        const auto n = std::min ((size_t) bytes, script.body.size() - at);
        std::memcpy (buffer, script.body.data() + at, n);
        at += n;
        return (int) n;
    }
    // True only once the whole body has been taken; a reader that gives up early sees false.
    bool finished() override { return script.finishes && at == script.body.size(); }
    void cancel() override
    {
        ++script.cancels;
        // The flag has to change under the mutex that connect() waits with, otherwise the wake-up
        // could fall between its test of the flag and its sleep.
        const std::lock_guard<std::mutex> lock (mutex);
        cancelled = true;
        wake.notify_all();
    }

private:
    // A reference into the fixture, so a checker must be destroyed before the fixture that made
    // its request.
    Script& script;
    size_t at = 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
};

// A product's update store and a request that asks the maker's service through a script.
struct MakerFixture
{
    // The lambda for makeRequest captures this, so the fixture has to stay at one address and
    // outlive each checker built from its request or from a copy of it.
    explicit MakerFixture (const std::string& id, const char* version = "1.2.3") : product (id)
    {
        store = kit::updateStoreFor (product.facts);
        // The space is deliberate input: the User-Agent expected further down is
        // "quorvelaamp-UpdateChecker", with the space removed.
        request.productName = "quorvela amp";
        request.currentVersion = version;
        request.siteProduct = "brannoch-quorvela-amp";
        request.siteBase = "https://updates.test";
        request.downloadPage = "https://updates.test/quorvela";
        // Captures the shared pointer by value, so the store lives as long as any copy of the
        // request does.
        request.openStore = [s = store] { return &s->properties(); };
        request.makeRequest = [this] (const juce::String& url, const juce::String& headers, int) {
            ++script.made;
            script.lastUrl = url;
            script.lastHeaders = headers;
            return std::make_unique<FakeRequest> (script);
        };
    }
    juce::PropertiesFile& file() { return store->properties(); }

    kittest::TestProduct product;
    std::shared_ptr<kit::UpdateStore> store;
    Checker::Request request;
    Script script;
};

std::string makerBody (const char* latest, const char* url = "https://updates.test/get")
{
    return juce::String::formatted (R"({"schema": 1, "latest": "%s", "outdated": true, "url": "%s", "notes": "Fix\u202e"})",
                                    latest, url)
        .toStdString();
}
} // namespace

TEST (UpdateChecker, RequestDefaultsAndClamps)
{
    const Checker::Request defaults;
    EXPECT_EQ (defaults.lastSeenLatestKey, "updateLastSeenLatest");
    EXPECT_EQ (defaults.lastCheckEpochKey, "updateLastCheckEpoch");
    EXPECT_EQ (defaults.autoCheckKey, "updateAutoCheck");
    EXPECT_EQ (defaults.autoCheckIntervalMs, 86400000);
    EXPECT_EQ (defaults.timeoutMs, 5000);
    EXPECT_EQ (kit::hostOfSiteBase (defaults.siteBase), "brannoch.com");

    // Time-outs are held between 1000 and 30000 ms: 200 is raised to 1000, 60000 is cut to 30000,
    // and 4000 lies inside the range and stays.
    for (const auto& [given, used] : { std::pair { 200, 1000 }, { 60000, 30000 }, { 4000, 4000 } })
    {
        Checker::Request r;
        r.timeoutMs = given;
        const Checker checker (r);
        EXPECT_EQ (checker.request.timeoutMs, used);
    }

    Checker::Request github;
    github.repository = "owner/name";
    EXPECT_EQ (Checker (github).releasesPageUrl(), "https://github.com/owner/name/releases/latest");
    // With a tag prefix the address loses "/latest", since GitHub's latest release is picked for
    // the whole repository and need not carry the prefix.
    github.tagPrefix = "app-";
    EXPECT_EQ (Checker (github).releasesPageUrl(), "https://github.com/owner/name/releases");
    EXPECT_EQ (Checker (github).sourceHost(), "github.com");
}

TEST (UpdateChecker, BaseAddressAndLinkRules)
{
    const std::pair<const char*, const char*> bases[] = {
        { "https://brannoch.com", "brannoch.com" }, { "https://a-b.c", "a-b.c" },  { "http://brannoch.com", "" },
        { "https://brannoch.com/", "" },            { "https://brannoch.com:8443", "" }, { "https://Brannoch.com", "" },
        { "https://-x.com", "" },                   { "https://.x.com", "" },     { "https://x.com.", "" },
        { "https://", "" },
    };
    for (const auto& [base, host] : bases)
        EXPECT_EQ (kit::hostOfSiteBase (base), host) << base;

    const std::pair<juce::String, bool> links[] = {
        { "https://brannoch.com", true },
        { "https://BRANNOCH.com/Download?x=1#y", true },
        { "https://brannoch.com.evil.test/", false },
        { "https://brannoch.com:443/", false },
        { "http://brannoch.com/", false },
        { "https://brannoch.com/a b", false },
        { "https://brannoch.com/\"", false },
        { "https://brannoch.com/$(x)", false },
        { "https://brannoch.com/\xc3\xa9", false },
        { "https://brannoch.com/" + juce::String::repeatedString ("a", 2027), true },
        { "https://brannoch.com/" + juce::String::repeatedString ("a", 2028), false },
        { "https://brannoch.co", false },
    };
    for (const auto& [link, allowed] : links)
        EXPECT_EQ (kit::isAllowedLink (link, "brannoch.com"), allowed) << link.substring (0, 60);
    // An empty host is what a refused base yields, so it must not match any link.
    EXPECT_FALSE (kit::isAllowedLink ("https://x.com", ""));
}

// Follows one store through its life: a newer version is remembered, an answer with the running
// version removes it, and so does starting a checker that has already caught up.
TEST (UpdateChecker, MakerAnswersAreCheckedStoredAndForgotten)
{
    MakerFixture f ("QvCheckerMaker");
    f.script.body = makerBody ("1.2.4");
    {
        Checker checker (f.request);
        const auto r = deliver (checker);
        ASSERT_TRUE (r.has_value());
        EXPECT_TRUE (r->ok);
        EXPECT_TRUE (r->updateAvailable);
        EXPECT_TRUE (r->reached);
        EXPECT_EQ (r->latest, "1.2.4");
        EXPECT_EQ (r->url, "https://updates.test/get");
        EXPECT_EQ (r->notes, "Fix") << "notes are cleaned";
        EXPECT_EQ (f.script.lastUrl, "https://updates.test/api/latest?product=brannoch-quorvela-amp&v=1.2.3");
        EXPECT_EQ (f.script.lastHeaders, "User-Agent: quorvelaamp-UpdateChecker\r\nAccept: application/json");
        EXPECT_EQ (f.file().getValue ("updateLastSeenLatest"), "1.2.4");
        // The time is kept in milliseconds; a value in seconds would be about a thousand times too
        // small to pass.
        EXPECT_GT (f.file().getValue ("updateLastCheckEpoch").getLargeIntValue(), 1700000000000LL);
        EXPECT_TRUE (checker.newerVersionKnown());

        // The second check reuses the checker and its store, so the key written by the first
        // answer is there to be removed.
        f.script.body = makerBody ("1.2.3", "https://elsewhere.test/x");
        const auto same = deliver (checker);
        ASSERT_TRUE (same.has_value());
        EXPECT_TRUE (same->ok);
        EXPECT_FALSE (same->updateAvailable);
        EXPECT_EQ (same->url, "https://updates.test/quorvela") << "a foreign link falls back to the releases page";
        EXPECT_FALSE (f.file().containsKey ("updateLastSeenLatest"));
        EXPECT_FALSE (checker.newerVersionKnown());
    }

    // A checker of a running version at or past the remembered one forgets it.
    f.file().setValue ("updateLastSeenLatest", "1.2.4");
    f.file().saveIfNeeded();
    auto later = f.request;
    later.currentVersion = "1.2.4";
    // Constructing the checker is enough to drop the key; no check is run here.
    const Checker upgraded (later);
    EXPECT_FALSE (f.file().containsKey ("updateLastSeenLatest"));

    // An empty running version asks with 0.0.0.
    auto unknown = f.request;
    unknown.currentVersion = "";
    Checker first (unknown);
    ASSERT_TRUE (deliver (first).has_value());
    EXPECT_TRUE (f.script.lastUrl.endsWith ("&v=0.0.0"));
}

// Reached means that the service answered at all, so a 503 or a broken body counts as a check
// made, while a failed connection does not.
TEST (UpdateChecker, FailuresAreValuesAndRecordTheCheckOnlyWhenTheServiceWasReached)
{
    struct Case
    {
        const char* name;
        bool connects;
        int status;
        std::string body;
        bool finishes;
        bool reached;
    };
    // The 503 and incomplete cases carry a valid body, so only the status or the missing end can
    // make them fail.
    const Case cases[] = {
        { "offline", false, 0, "", true, false },
        { "status 503", true, 503, makerBody ("1.2.4"), true, true },
        { "empty body", true, 200, "", true, true },
        { "malformed", true, 200, R"({"schema": 1, "latest": "1.2.4",})", true, true },
        { "incomplete", true, 200, makerBody ("1.2.4"), false, true },
        { "huge", true, 200, std::string (1100000, ' '), true, true },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        // A new id for each case, QvCheckerFail0, QvCheckerFail1 and so on, keeps a time stored by
        // one case from satisfying the next.
        MakerFixture f ("QvCheckerFail" + std::to_string (n++));
        f.script.connects = c.connects;
        f.script.status = c.status;
        f.script.body = c.body;
        f.script.finishes = c.finishes;
        Checker checker (f.request);
        const auto r = deliver (checker);
        ASSERT_TRUE (r.has_value()) << c.name;
        EXPECT_FALSE (r->ok) << c.name;
        EXPECT_EQ (r->reached, c.reached) << c.name;
        EXPECT_EQ (f.file().containsKey ("updateLastCheckEpoch"), c.reached) << c.name;
    }

    // Bad site products and bases give the default result without any connection.
    for (const auto& [product, base] : { std::pair<juce::String, juce::String> { juce::String::repeatedString ("a", 65), "https://updates.test" },
                                         { "Upper", "https://updates.test" },
                                         { "-lead", "https://updates.test" },
                                         { "ok", "https://updates.test/path" },
                                         { "ok", "https://updates.test:8443" } })
    {
        MakerFixture f ("QvCheckerRefuse");
        f.request.siteProduct = product;
        f.request.siteBase = base;
        Checker checker (f.request);
        const auto r = deliver (checker);
        ASSERT_TRUE (r.has_value());
        EXPECT_FALSE (r->ok || r->reached) << product << " " << base;
        // No request was even made, so the refusal happens before the transport is touched.
        EXPECT_EQ (f.script.made.load(), 0) << product << " " << base;
    }
}

TEST (UpdateChecker, TwoChecksInARowRunOnceAndTheLastCallbackGetsTheResult)
{
    MakerFixture f ("QvCheckerTwice");
    f.script.body = makerBody ("1.2.4");
    Checker checker (f.request);
    int firstCalls = 0;
    // No message is dispatched between this call and the next check, so the first result cannot
    // have been delivered yet. The second call joins the running check and its callback takes the
    // place of this one.
    checker.check ([&] (Checker::Result) { ++firstCalls; });
    const auto r = deliver (checker);
    ASSERT_TRUE (r.has_value());
    EXPECT_TRUE (r->ok);
    EXPECT_EQ (firstCalls, 0);
    EXPECT_EQ (f.script.made.load(), 1);

    // Without a store nothing is remembered, but results still come.
    auto bare = f.request;
    bare.openStore = nullptr;
    Checker storeless (bare);
    const auto again = deliver (storeless);
    ASSERT_TRUE (again.has_value());
    EXPECT_TRUE (again->ok);
    // The answer did name a newer version; the question is answered from the store, and there is
    // none.
    EXPECT_FALSE (storeless.newerVersionKnown());
}

TEST (UpdateChecker, ATransportThatIgnoresTheCancelHoldsTheDestructorOnlyForItsTimeOut)
{
    struct Deaf final : Checker::WebRequest
    {
        explicit Deaf (std::atomic<bool>& in) : inside (in) {}
        bool connect() override
        {
            // Set before the endless loop, so the test can tell that the checker's thread is
            // really stuck.
            inside = true;
            for (;;)
                juce::Thread::sleep (20);
        }
        int statusCode() override { return 0; }
        int read (void*, int) override { return 0; }
        bool finished() override { return false; }
        void cancel() override {}
        std::atomic<bool>& inside;
    };
    // Static because connect() never returns: its thread may still be there after the test's own
    // variables are gone.
    static std::atomic<bool> inside { false };
    MakerFixture f ("QvCheckerDeaf");
    // The smallest value that the clamp leaves alone. The destructor should take about 1 + 3 = 4
    // s, and the 6 s bound leaves room for a slow machine.
    f.request.timeoutMs = 1000;
    f.request.makeRequest = [] (const juce::String&, const juce::String&, int) { return std::make_unique<Deaf> (inside); };
    auto checker = std::make_unique<Checker> (f.request);
    checker->check ([] (Checker::Result) {});
    // Without this wait the destructor could run before the thread is inside connect(), and
    // nothing would be held up.
    ASSERT_TRUE (qvtest::eventually ([] { return inside.load(); }));
    const auto start = std::chrono::steady_clock::now();
    checker.reset();
    // Its time-out (1 s) and 3 s more, not for ever.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (6));
}

TEST (UpdateChecker, DestroyingDuringABlockedRequestCancelsAndJoinsAtOnce)
{
    MakerFixture f ("QvCheckerCancel");
    f.script.blockInConnect = true;
    bool called = false;
    auto checker = std::make_unique<Checker> (f.request);
    checker->check ([&] (Checker::Result) { called = true; });
    ASSERT_TRUE (qvtest::eventually ([&] { return f.script.made.load() == 1; }));
    // The made counter rises just before the request object exists; the pause gives the thread
    // time to reach the wait in connect().
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    const auto start = std::chrono::steady_clock::now();
    checker.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // The request keeps the default time-out of 5000 ms, so finishing within a second shows that
    // the cancel ended the wait and not the time-out.
    EXPECT_LT (took, std::chrono::seconds (1));
    EXPECT_EQ (f.script.cancels.load(), 1);
    // Runs whatever was still queued; a late delivery would set called here, while it is still in
    // scope.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
    EXPECT_FALSE (called) << "no delivery after destruction";
}
