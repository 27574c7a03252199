// The update checker and its transport against a release service on 127.0.0.1 that the test
// starts: HTTPS with a certificate made for the run. Nothing here reaches the internet.
#include "KitTestKit.h"

#include "appkit/LinkOpener.h"
#include "appkit/UpdateChecker.h"
#include "appkit/UpdateStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace juce
{
// Has to agree with JUCE's definition, since no header is included for it here.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace kit = corvanel::appkit;
using Checker = kit::UpdateChecker;

namespace
{
// Runs a helper program to its end. It counts as failed if it cannot start, takes more than 30 s
// or exits with anything but 0; its output is not collected.
bool runs (const juce::StringArray& command)
{
    juce::ChildProcess child;
    return child.start (command, 0) && child.waitForProcessToFinish (30000) && child.getExitCode() == 0;
}

// The service: a Python server over a self-signed certificate for the test's host names.
class Service
{
public:
    // The server starts on the first call and is shared by the tests of the run, so the
    // certificate is made once. The static's destructor stops it at program exit.
    static Service& get()
    {
        static Service service;
        return service;
    }

    // The port is the last thing the constructor sets, so a positive one means that the
    // certificate, the process and its first output line all worked.
    bool available() const { return port > 0; }
    // The reason for a failed start, shown as the skip message.
    juce::String why;
    juce::File certificate;
    int port = 0;

    // Options that send every test host to the loopback server and trust its certificate.
    kit::TransportOptions trusted() const
    {
        kit::TransportOptions o;
        o.caFile = certificate.getFullPathName();
        for (const char* host : { "updates.test", "other.test", "api.github.com" })
            o.connectTo.add (juce::String (host) + ":443:127.0.0.1:" + juce::String (port));
        return o;
    }

    ~Service()
    {
        // The process goes first, as it was started with files from the folder that is deleted
        // next.
        if (server.isRunning())
            server.kill();
        folder.deleteRecursively();
    }

private:
    // Each step that fails sets why and returns with port still 0, so the tests are skipped and
    // not failed on a machine without openssl or python3.
    Service()
    {
        // The random part keeps test runs at the same time from sharing or deleting each other's
        // files.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("qv-release-service-" + juce::Uuid().toString());
        folder.createDirectory();
        certificate = folder.getChildFile ("cert.pem");
        const auto key = folder.getChildFile ("key.pem");
        // "-nodes" leaves the key without a passphrase, so the server can load it without a
        // prompt. The names are given as subjectAltName entries because TLS clients match the host
        // against those.
        if (! runs ({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=updates.test",
                      "-addext", "subjectAltName=DNS:updates.test,DNS:other.test,DNS:api.github.com", "-keyout",
                      key.getFullPathName(), "-out", certificate.getFullPathName() }))
        {
            why = "openssl could not make a certificate";
            return;
        }
        const juce::File script (juce::String (QV_TEST_DATA_DIR) + "/appkit/release_server.py");
        if (! server.start ({ "python3", script.getFullPathName(), certificate.getFullPathName(), key.getFullPathName() },
                            juce::ChildProcess::wantStdOut))
        {
            why = "python3 could not start the service";
            return;
        }
        // The server's first line is its port. It is read byte by byte up to the line end, because
        // the server keeps running and a larger read could wait for output that does not come. If
        // the process ends early the read returns 0 and the loop stops.
        juce::String line;
        char c;
        while (server.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += c;
        // Text that is not a number gives 0, so an error message on that line ends up in why.
        port = line.getIntValue();
        if (port <= 0)
            why = "the service did not start: " + line;
    }

    juce::File folder;
    juce::ChildProcess server;
};

// Pumps the message queue until the callback has run or ms have passed. An empty return means no
// delivery, which callers assert on before reading the result.
std::optional<Checker::Result> deliver (Checker& checker, int ms = 15000)
{
    std::optional<Checker::Result> got;
    checker.check ([&got] (Checker::Result r) { got = r; });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (! got && std::chrono::steady_clock::now() < end)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return got;
}

class ReleaseService : public ::testing::Test
{
protected:
    // A skip in SetUp() keeps the test body from running, so the tests can use the service without
    // asking again.
    void SetUp() override
    {
        if (! Service::get().available())
            GTEST_SKIP() << Service::get().why;
    }

    // A time-out that a loaded machine or a sanitized build still meets; the deadline checks pass
    // a short one of their own.
    static constexpr int answerTimeoutMs = 8000, deadlineTimeoutMs = 1000;

    // The scenario name travels as the site product, so it reaches the server in the URL's product
    // parameter and picks the answer there. The default options are worked out at each call, after
    // SetUp() has made sure that the service is up.
    static Checker::Request makerRequest (const char* scenario, kit::TransportOptions options = Service::get().trusted(),
                                          int timeoutMs = answerTimeoutMs)
    {
        Checker::Request r;
        r.productName = "Quorvela Amp";
        r.currentVersion = "1.2.3";
        r.siteProduct = scenario;
        r.siteBase = "https://updates.test";
        r.downloadPage = "https://updates.test/quorvela";
        r.timeoutMs = timeoutMs;
        // The options are captured by value because the checker calls this later, when the
        // argument is gone.
        r.makeRequest = [options] (const juce::String& url, const juce::String& headers, int timeout) {
            return kit::makeCurlRequest (url, headers, timeout, options);
        };
        return r;
    }

    static Checker::Request githubRequest (const char* repository, const char* prefix = "")
    {
        auto r = makerRequest ("");
        // An empty site product beside a repository is what sends the checker to GitHub; the site
        // base may stay set.
        r.siteProduct = {};
        r.repository = repository;
        r.tagPrefix = prefix;
        return r;
    }
};
} // namespace

TEST_F (ReleaseService, MakerAnswersOverTheBuiltInTransport)
{
    struct Case
    {
        const char* scenario;
        bool ok, update, reached;
        const char* url;
    };
    // A link to another host is replaced by the download page while the answer still counts, and a
    // link that differs only in case is kept as it was written. A redirect is followed within the
    // same host over HTTPS; one to plain HTTP, to another host or in a loop fails, yet the service
    // was reached. Failed checks leave url empty.
    const Case cases[] = {
        { "newer", true, true, true, "https://updates.test/download/1" },
        { "same", true, false, true, "https://updates.test/download/1" },
        { "foreign-link", true, true, true, "https://updates.test/quorvela" },
        { "case-link", true, true, true, "https://UPDATES.test/Download?x=1" },
        { "malformed", false, false, true, "" },
        { "truncated", false, false, true, "" },
        { "huge", false, false, true, "" },
        { "status", false, false, true, "" },
        { "redirect-same", true, true, true, "https://updates.test/download/1" },
        { "redirect-http", false, false, true, "" },
        { "redirect-host", false, false, true, "" },
        { "redirect-loop", false, false, true, "" },
    };
    for (const auto& c : cases)
    {
        Checker checker (makerRequest (c.scenario));
        const auto r = deliver (checker);
        ASSERT_TRUE (r.has_value()) << c.scenario;
        EXPECT_EQ (r->ok, c.ok) << c.scenario;
        EXPECT_EQ (r->updateAvailable, c.update) << c.scenario;
        EXPECT_EQ (r->reached, c.reached) << c.scenario;
        EXPECT_EQ (r->url, c.url) << c.scenario;
    }

    // This scenario sends back what the server saw. The host is still updates.test although the
    // connection went to the loopback address, and the product name has lost its space in the
    // agent.
    Checker echo (makerRequest ("echo"));
    const auto r = deliver (echo);
    ASSERT_TRUE (r.has_value() && r->ok);
    EXPECT_EQ (r->notes, "v=1.2.3 host=updates.test agent=QuorvelaAmp-UpdateChecker accept=application/json");
}

TEST_F (ReleaseService, GithubAnswersOverTheBuiltInTransport)
{
    Checker latest (githubRequest ("owner/latest"));
    auto r = deliver (latest);
    ASSERT_TRUE (r.has_value());
    EXPECT_TRUE (r->ok);
    // The tag is v2.0.0; the leading "v" is not part of the version.
    EXPECT_EQ (r->latest, "2.0.0");
    EXPECT_TRUE (r->updateAvailable);
    EXPECT_EQ (r->url, "https://github.com/owner/latest/releases/tag/v2.0.0");
    EXPECT_EQ (r->notes, "Two");

    Checker shell (githubRequest ("owner/shell-link"));
    r = deliver (shell);
    ASSERT_TRUE (r.has_value());
    EXPECT_TRUE (r->ok);
    // Without a prefix the fallback is the repository's latest-release page, and the check itself
    // still succeeds.
    EXPECT_EQ (r->url, "https://github.com/owner/shell-link/releases/latest") << "an unsafe link is never kept";

    // With a prefix the version is what follows it in the tag: app-v1.3.10 loses "app-" and then
    // "v", leaving 1.3.10.
    Checker list (githubRequest ("owner/list", "app-"));
    r = deliver (list);
    ASSERT_TRUE (r.has_value());
    EXPECT_TRUE (r->ok);
    EXPECT_EQ (r->latest, "1.3.10") << "drafts and pre-releases do not count";
    EXPECT_EQ (r->url, "https://github.com/owner/list/releases/tag/app-v1.3.10");

    for (const char* bad : { "owner/short-tag", "owner/bad-utf8" })
    {
        Checker checker (githubRequest (bad));
        r = deliver (checker);
        ASSERT_TRUE (r.has_value()) << bad;
        EXPECT_FALSE (r->ok) << bad;
        EXPECT_TRUE (r->reached) << bad;
    }
}

TEST_F (ReleaseService, AnUntrustedCertificateIsRefused)
{
    auto options = Service::get().trusted();
    options.caFile = {};  // the system's trust store: the test's certificate is self-signed
    Checker checker (makerRequest ("newer", options));
    const auto r = deliver (checker);
    ASSERT_TRUE (r.has_value());
    EXPECT_FALSE (r->ok);
    // A failed TLS handshake counts as not reached, unlike a bad answer. The host mapping is
    // unchanged, so the same server is contacted and only the trust differs.
    EXPECT_FALSE (r->reached);
}

TEST_F (ReleaseService, ASlowBodyEndsAtTheDeadline)
{
    // The body trickles one byte per 100 ms; the reader stops after twice the time-out.
    Checker checker (makerRequest ("slow-body", Service::get().trusted(), deadlineTimeoutMs));
    // With a time-out of 1000 ms the reader should stop after about 2 s; the 4 s bound allows
    // twice that.
    const auto start = std::chrono::steady_clock::now();
    const auto r = deliver (checker);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE (r.has_value());
    EXPECT_FALSE (r->ok);
    // The response had begun, so the service counts as reached even though its body never became
    // complete.
    EXPECT_TRUE (r->reached);
    EXPECT_LT (took, std::chrono::milliseconds (4000));
}

TEST_F (ReleaseService, DestroyingDuringAHangingRequestJoinsWithinASecond)
{
    for (const char* scenario : { "hang", "slow-body" })
    {
        auto checker = std::make_unique<Checker> (makerRequest (scenario, Service::get().trusted(), deadlineTimeoutMs));
        bool called = false;
        checker->check ([&] (Checker::Result) { called = true; });
        // Lets the checker's thread get into the request before the destructor interrupts it.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        const auto start = std::chrono::steady_clock::now();
        checker.reset();
        // The slow body alone would go on until about 2 s after the start, some 1.7 s from here,
        // so in that scenario the cancel has to be what ends it.
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (1)) << scenario;
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        EXPECT_FALSE (called) << scenario;
    }
}

TEST_F (ReleaseService, TheTransportSpeaksOnlyHttps)
{
    // Goes to the transport directly, because a checker would already turn down an http base
    // address and never get this far.
    auto request = kit::makeCurlRequest ("http://updates.test/api/latest?product=newer", "", 1000, Service::get().trusted());
    EXPECT_FALSE (request->connect());
}

TEST (LinkOpener, LinksGoToTheOpenerAsOneArgument)
{
    // Here any host and plain http are accepted, unlike the checker's own link rule. Refused are
    // other schemes, an empty host, a leading "-" that a program could take for an option, and
    // characters with a meaning to a shell.
    const std::pair<const char*, bool> links[] = {
        { "https://brannoch.com/a?x=1&y=2#z", true }, { "http://brannoch.com", true },
        { "https://x.com/$(touch /tmp/x)", false },   { "https://x.com/\"; rm -rf ~", false },
        { "https://x.com/`id`", false },              { "-https://x.com", false },
        { "file:///etc/passwd", false },              { "javascript:alert(1)", false },
        { "https://", false },                        { "https:///x", false },
        { "https://x.com/a b", false },               { "https://x.com/\\", false },
    };
    for (const auto& [link, ok] : links)
        EXPECT_EQ (kit::isOpenableLink (link), ok) << link;

    // An opener that writes the arguments it was given, one per line.
    const juce::TemporaryFile folder;
    // TemporaryFile only picks an unused path; the folder itself has to be created.
    folder.getFile().createDirectory();
    const auto script = folder.getFile().getChildFile ("opener");
    const auto seen = folder.getFile().getChildFile ("seen");
    // A link that was split would show up as more than one line in the file. The fixed "\n" line
    // ending matters because a carriage return after /bin/sh would become part of the
    // interpreter's name.
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + seen.getFullPathName()
                                         + "\"; done\n",
                                         false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));
    const juce::String link ("https://brannoch.com/a?x=1&touch=/tmp/qv-opened;b#c");
    EXPECT_FALSE (kit::openLinkWith (script.getFullPathName(), link)) << "';' is not in a plain link";
    // Keeps the "&", at which a shell would cut the command in two; it has to arrive unchanged.
    const juce::String plain ("https://brannoch.com/a?x=1&touch=/tmp/qv-opened#c");
    ASSERT_TRUE (kit::openLinkWith (script.getFullPathName(), plain));
    // openLinkWith() does not wait for the opener to finish, so the file is polled for up to 500 x
    // 10 ms = 5 s.
    for (int i = 0; i < 500 && ! seen.existsAsFile(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // The shell creates the file before printf has written to it, so its mere existence does not
    // mean that the line is complete.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (seen.loadFileAsString(), plain + "\n");
    EXPECT_FALSE (kit::openLinkWith (script.getFullPathName(), "https://x.com/$(id)"));
}
