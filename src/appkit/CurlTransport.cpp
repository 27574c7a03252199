/*
 * Runs HTTPS GETs through libcurl, with redirects checked by hand and a body that is read in
 * pieces. connect() starts a transfer and drives step() until the headers of a final response are
 * in, and read() keeps driving step() while onBody fills a buffer that it drains. There is no
 * background thread: the transfer moves on while connect() or read() is being called. cancel() can
 * come from another thread, setting an atomic flag and waking the wait. connect() has to succeed
 * before read() has anything to deliver.
 */
#include "appkit/UpdateChecker.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace corvanel::appkit
{
namespace
{
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

struct UrlParts
{
    std::string scheme, host, port;
};

// After the first part that fails, ok stays false and the remaining parts are skipped, so a true
// result means all three texts were filled.
bool partsOf (const std::string& url, UrlParts& parts)
{
    CURLU* handle = curl_url();
    if (handle == nullptr)
        return false;
    bool ok = curl_url_set (handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    auto get = [&] (CURLUPart part, std::string& out, unsigned flags) {
        char* text = nullptr;
        if (ok && curl_url_get (handle, part, &text, flags) == CURLUE_OK && text != nullptr)
            out = text;
        else
            ok = false;
        curl_free (text);
    };
    get (CURLUPART_SCHEME, parts.scheme, 0);
    get (CURLUPART_HOST, parts.host, 0);
    get (CURLUPART_PORT, parts.port, CURLU_DEFAULT_PORT);
    curl_url_cleanup (handle);
    return ok;
}

std::string lowerAscii (std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return text;
}

// One GET through libcurl's multi interface, so that every wait can be woken by cancel().
class CurlRequest final : public UpdateChecker::WebRequest
{
public:
    CurlRequest (const juce::String& address, const juce::String& headerText, int timeoutMs, TransportOptions o)
        : url (address.toStdString()), timeout (timeoutMs), options (std::move (o))
    {
        initialiseCurlOnce();
        multi = curl_multi_init();
        // Each character of "\r\n" is a separator, so a CRLF leaves an empty token that is skipped
        // here. curl_slist_append copies the text, so the temporary strings may go.
        for (const auto& line : juce::StringArray::fromTokens (headerText, "\r\n", ""))
            if (line.isNotEmpty())
                headers = curl_slist_append (headers, line.toRawUTF8());
        for (const auto& entry : options.connectTo)
            connectTo = curl_slist_append (connectTo, entry.toRawUTF8());
    }

    ~CurlRequest() override
    {
        // The easy handle goes first: it has to leave the multi handle before that is cleaned up,
        // and it still points at both lists.
        dropEasy();
        if (multi != nullptr)
            curl_multi_cleanup (multi);
        curl_slist_free_all (headers);
        curl_slist_free_all (connectTo);
    }

    bool connect() override
    {
        if (multi == nullptr || cancelled.load())
            return false;
        UrlParts first;
        if (! partsOf (url, first) || lowerAscii (first.scheme) != "https")
            return false;
        // Up to three redirects are followed, which makes four transfers at most; a 302 answering
        // the fourth is returned to the caller as status 302.
        for (int redirects = 0;; ++redirects)
        {
            if (! startTransfer())
                return false;
            // onHeader sets headersDone from inside step(). A transfer can also end before that,
            // so done has to stop the loop too.
            while (! headersDone && ! done)
                if (! step())
                    return false;
            if (cancelled.load())
                return false;
            if (! headersDone)
                return false;  // no response at all: refused, timed out, certificate not trusted

            long code = 0;
            curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &code);
            status = (int) code;
            if (status < 300 || status > 399 || redirects >= 3)
                return true;
            char* location = nullptr;
            // libcurl gives the redirect target as an absolute URL, even when the Location header
            // was relative. The text belongs to the easy handle.
            curl_easy_getinfo (easy, CURLINFO_REDIRECT_URL, &location);
            UrlParts next;
            // Only https on the same host and port; a refused redirect is answered as it stands.
            if (location == nullptr || ! partsOf (location, next) || lowerAscii (next.scheme) != "https"
                || lowerAscii (next.host) != lowerAscii (first.host) || next.port != first.port)
                return true;
            // Copied before the next startTransfer() destroys the handle that owns location.
            url = location;
        }
    }

    int statusCode() override { return status; }

    // Blocks until there is at least one byte to hand over. Zero stands for the end of the body, a
    // failure, a time-out and a cancel alike; finished() tells a complete body from the rest.
    int read (void* buffer, int bytes) override
    {
        for (;;)
        {
            if (cancelled.load() || easy == nullptr || bytes <= 0)
                return 0;
            if (readAt < body.size())
            {
                const auto n = std::min ((size_t) bytes, body.size() - readAt);
                std::memcpy (buffer, body.data() + readAt, n);
                readAt += n;
                if (readAt == body.size())
                {
                    // The buffer and the flag are reset before resuming, because curl_easy_pause
                    // may call onBody at once, which can append new data or pause again.
                    body.clear();
                    readAt = 0;
                    if (paused)
                    {
                        paused = false;
                        curl_easy_pause (easy, CURLPAUSE_CONT);
                    }
                }
                return (int) n;
            }
            if (done)
                return 0;
            if (! step())
                return 0;
        }
    }

    // True once the transfer ended without error and the reader has taken every byte, so a body
    // cut short does not count as complete.
    bool finished() override
    {
        return ! cancelled.load() && done && outcome == CURLE_OK && readAt >= body.size();
    }

    void cancel() override
    {
        // The flag is set before the wake-up, so the wait that ends finds it already set.
        cancelled.exchange (true);
        if (multi != nullptr)
            curl_multi_wakeup (multi);
    }

private:
    static size_t onBody (char* data, size_t size, size_t count, void* self)
    {
        auto& request = *static_cast<CurlRequest*> (self);
        if (request.cancelled.load())
            return 0;  // ends the transfer
        // Enough waiting to be read: hold the connection until the reader catches up.
        if (request.body.size() - request.readAt > 262144)
        {
            // The limit is checked before appending, so the buffer can exceed 262144 bytes by one
            // chunk. A paused chunk is not stored here; libcurl delivers it again after the
            // resume.
            request.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        request.body.append (data, size * count);
        return size * count;
    }

    static size_t onHeader (char* data, size_t size, size_t count, void* self)
    {
        auto& request = *static_cast<CurlRequest*> (self);
        const std::string_view line (data, size * count);
        // A status line opens every header block, so a 100 followed by a 200 passes here twice,
        // and the blank line after the 200 is the one that ends the wait.
        if (line.rfind ("HTTP/", 0) == 0)
            request.headersDone = false;
        else if (line == "\r\n" || line == "\n")
        {
            long code = 0;
            curl_easy_getinfo (request.easy, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200)  // an interim 1xx response is followed by the real one
                request.headersDone = true;
        }
        return size * count;
    }

    void dropEasy()
    {
        if (easy != nullptr)
        {
            curl_multi_remove_handle (multi, easy);
            curl_easy_cleanup (easy);
            easy = nullptr;
        }
    }

    // Begins each hop with a new easy handle and an empty buffer, so the body of a redirect
    // response can't run into the next one.
    bool startTransfer()
    {
        dropEasy();
        body.clear();
        readAt = 0;
        headersDone = done = paused = false;
        outcome = CURLE_OK;
        easy = curl_easy_init();
        if (easy == nullptr)
            return false;
        curl_easy_setopt (easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "https");
        // Left off so that connect() sees each redirect and can check its target before any
        // request goes there.
        curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt (easy, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 requires the certificate to match the host name.
        curl_easy_setopt (easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // Keeps libcurl from using signals for time-outs, which would affect the whole process.
        curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) timeout);
        // The reader gives up after twice the time-out; this only bounds a stalled transfer.
        curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) timeout * 4);
        // libcurl keeps the pointer without copying the list, so headers has to outlive the easy
        // handle.
        curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &CurlRequest::onBody);
        curl_easy_setopt (easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &CurlRequest::onHeader);
        curl_easy_setopt (easy, CURLOPT_HEADERDATA, this);
        if (options.caFile.isNotEmpty())
            curl_easy_setopt (easy, CURLOPT_CAINFO, options.caFile.toRawUTF8());
        if (connectTo != nullptr)
            curl_easy_setopt (easy, CURLOPT_CONNECT_TO, connectTo);
        return curl_multi_add_handle (multi, easy) == CURLM_OK;
    }

    // Moves the transfer on, waiting at most a short while; false once cancelled or broken.
    bool step()
    {
        if (cancelled.load())
            return false;
        int running = 0;
        if (curl_multi_perform (multi, &running) != CURLM_OK)
            return false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read (multi, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            {
                // The result is copied out because the message does not survive removal of the
                // easy handle.
                done = true;
                outcome = message->data.result;
            }
        // A finished transfer returns true even if it failed; callers look at done and outcome for
        // that.
        if (done || cancelled.load())
            return ! cancelled.load();
        if (paused && readAt < body.size())
            return true;
        // Waits up to 100 ms for network activity; curl_multi_wakeup ends the wait early.
        return curl_multi_poll (multi, nullptr, 0, 100, nullptr) == CURLM_OK && ! cancelled.load();
    }

    std::string url;
    const int timeout;
    const TransportOptions options;
    // Kept for the life of the request, while easy is replaced on every hop.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* connectTo = nullptr;
    std::atomic<bool> cancelled { false };
    // Received bytes; those from readAt onwards are still unread.
    std::string body;
    size_t readAt = 0;
    bool headersDone = false, done = false, paused = false;
    CURLcode outcome = CURLE_OK;
    int status = 0;
};
} // namespace

// Sends nothing yet: the request goes out when connect() is called.
std::unique_ptr<UpdateChecker::WebRequest> makeCurlRequest (const juce::String& url, const juce::String& headers,
                                                            int timeoutMs, const TransportOptions& options)
{
    return std::make_unique<CurlRequest> (url, headers, timeoutMs, options);
}
} // namespace corvanel::appkit
