/*
 * Gives the about and update tests a message pump, a scripted web request, a fixture that joins a
 * product, a store and an update checker, and helpers for mouse events and images. A test fills in
 * Script, the checker gets a FakeRequest that answers from it, and pumpUntil runs the message loop
 * until the result arrives. The mutex in Script guards only opened and cancelled, so the plain
 * fields should be set before a check starts. On teardown the fixture opens the gate before it
 * drops the checker.
 */
#pragma once

#include "KitTestKit.h"

#include "appkit/AboutContent.h"
#include "appkit/UpdateChecker.h"
#include "appkit/UpdateStore.h"
#include "appkit/VersionBadge.h"

#include "face/FaceKit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace juce
{
// JUCE defines this function but does not declare it in its public headers. The namespace, name
// and parameter must match that definition or the tests do not link.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace abouttest
{
namespace kit = corvanel::appkit;

// Runs the message loop for a while, or until the condition holds.
template <typename Condition>
inline bool pumpUntil (Condition&& condition, int ms = 3000)
{
    // The steady clock keeps the time limit right when the system time is changed during a run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (std::chrono::steady_clock::now() < end)
    {
        // With true the call returns at once when nothing is pending, so this empties the queue
        // before the condition is tested.
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    // One last test after the deadline. With ms = 0 the loop body does not run at all, and the
    // condition is still looked at once.
    return condition();
}
inline void pump (int ms = 60)
{
    // The condition never holds, so this waits for the full time.
    pumpUntil ([] { return false; }, ms);
}

// What the release service answers, with a gate that holds the answer back.
struct Script
{
    bool connects = true;
    std::string body;
    // When set, connect() blocks until open() or cancel() is called.
    bool holdUntilOpened = false;
    std::mutex mutex;
    std::condition_variable wake;
    bool opened = false, cancelled = false;
    // Atomic because read() counts without taking the mutex.
    std::atomic<int> reads { 0 };

    void open()
    {
        // The flag changes under the mutex, so a waiter cannot miss it between testing the flags
        // and going to sleep.
        const std::lock_guard<std::mutex> lock (mutex);
        opened = true;
        wake.notify_all();
    }
};

// A single scripted answer with status 200. The read position belongs to the request, so each new
// request delivers the body from its start. It keeps a reference, so the Script must outlive it.
class FakeRequest final : public kit::UpdateChecker::WebRequest
{
public:
    explicit FakeRequest (Script& s) : script (s) {}
    bool connect() override
    {
        if (script.holdUntilOpened)
        {
            std::unique_lock<std::mutex> lock (script.mutex);
            // The test inside wait() covers spurious wake-ups and a gate opened earlier. Neither
            // flag is cleared again: after open() later requests pass straight through, and after
            // cancel() held ones fail, even if the gate is open too.
            script.wake.wait (lock, [this] { return script.opened || script.cancelled; });
            if (script.cancelled)
                return false;
        }
        return script.connects;
    }
    int statusCode() override { return 200; }
    int read (void* buffer, int bytes) override
    {
        // Hands out at most what is left. A body of 100 bytes read in blocks of 64 gives 64, then
        // 36, then 0, and the empty read is counted in reads too.
        const auto n = std::min ((size_t) bytes, script.body.size() - at);
        std::memcpy (buffer, script.body.data() + at, n);
        at += n;
        ++script.reads;
        return (int) n;
    }
    bool finished() override { return at == script.body.size(); }
    void cancel() override
    {
        const std::lock_guard<std::mutex> lock (script.mutex);
        script.cancelled = true;
        script.wake.notify_all();
    }

private:
    Script& script;
    size_t at = 0;
};

inline std::string makerAnswer (const char* latest)
{
    // The version goes into the JSON without escaping, so it must not contain quotes or
    // backslashes.
    return juce::String::formatted (R"({"schema": 1, "latest": "%s", "outdated": true, "url": "https://brannoch.com/get"})",
                                    latest)
        .toStdString();
}

// A product with its own update store and a checker that asks a scripted maker service.
struct CheckerFixture
{
    explicit CheckerFixture (const std::string& id, const char* version = "1.0.0",
                             const kit::BrandDetails* brand = &kittest::quorvelaBrand)
        : product (id, false, brand)
    {
        store = kit::updateStoreFor (product.facts);
        kit::UpdateChecker::Request request;
        request.productName = "quorvela-amp";
        request.currentVersion = version;
        request.siteProduct = "brannoch-quorvela-amp";
        request.downloadPage = "https://brannoch.com/corvanel/guitar-amps/quorvela-amp?utm_source=quorvela-amp";
        // The lambda owns a share of the store, which therefore lives at least as long as the
        // request that uses it.
        request.openStore = [s = store] { return &s->properties(); };
        // Captures the fixture's address, so the fixture must not be moved once it is built.
        request.makeRequest = [this] (const juce::String&, const juce::String&, int) {
            return std::make_unique<FakeRequest> (script);
        };
        // Branded products share one data folder: every fixture starts from a clean memory.
        kit::editSharedProperties (store->properties(), [&] (juce::PropertiesFile& p) {
            // The keys are read from request here, which must happen before it is moved into the
            // checker below.
            p.removeValue (request.lastSeenLatestKey);
            p.removeValue (request.autoCheckKey);
        });
        checker = std::make_unique<kit::UpdateChecker> (std::move (request));
    }
    ~CheckerFixture()
    {
        // A request may still be waiting in connect(). Opening the gate first lets it return, so
        // dropping the checker cannot hang on it.
        script.open();
        checker.reset();
    }

    void remember (const juce::String& latest)
    {
        kit::editSharedProperties (store->properties(), [&] (juce::PropertiesFile& p) {
            // The key comes from the checker's request, so this writes the very entry that the
            // constructor cleared.
            p.setValue (checker->request.lastSeenLatestKey, latest);
        });
    }

    kittest::TestProduct product;
    std::shared_ptr<kit::UpdateStore> store;
    Script script;
    std::unique_ptr<kit::UpdateChecker> checker;
};

// A mouse event on a component that is not on the desktop.
inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    // Position and time are the same for the press and the event, with one click and no drag, so
    // it reads as a plain click.
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, juce::MouseInputSource::defaultPressure,
             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, pos, now, 1, false };
}
inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

inline juce::Image render (juce::Component& c, juce::Colour background = juce::Colour (0xff111119u))
{
    // A component without a size still gets an image of 1 by 1, as an image needs at least one
    // pixel each way.
    juce::Image image (juce::Image::ARGB, std::max (1, c.getWidth()), std::max (1, c.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, true);
    return image;
}

// Saves an image for a person to look at when QV_ABOUT_GALLERY names a folder.
inline void keepForViewing (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("QV_ABOUT_GALLERY", {});
    if (folder.isEmpty())
        return;
    const auto file = juce::File (folder).getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so an older picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Runs the product's own about content through a badge of the given checker.
inline kit::AboutConfig productConfig (const kit::ProductFacts& facts, bool isApp = false)
{
    return dunmere::face::aboutTheProduct (facts, {}, isApp);
}
} // namespace abouttest
