// The editor opened, resized and closed again and again in the VST3 and CLAP hosts while an audio
// thread plays and another thread moves parameters, as a host's automation does. Whatever the
// editor starts (timers, its windscreen's drawing) runs meanwhile. The CLAP host's blocks run in
// real-time scopes: in RealtimeSanitizer builds an allocation, lock or blocking call there stops
// the test; the sanitized builds also look for leaks and data races here.
#include "HostedVst3.h"
#include "ValidationCases.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Xlib's macros after the framework's headers.
#include "EditorHostKit.h"

#include "AudioThreadGuard.h"
#include "Eventually.h"
#include "XDisplay.h"

#include <array>
#include <atomic>
#include <random>
#include <string>
#include <thread>

using namespace clapabi;

namespace
{
// The sanitized builds run the editor several times slower (the thread sanitizer's software
// painting of the dashboard most of all): fewer rounds there.
#if defined(QV_TSAN)
constexpr int rounds = 2;
// The VST3 host paints the editor on its own thread here, the slowest of all.
constexpr int vst3Rounds = 1;
#elif defined(QV_SANITIZED)
// Four rounds still reach the scale of 1.5, which first comes up in round 2.
constexpr int rounds = 4;
#else
constexpr int rounds = 12;
#endif
#if ! defined(QV_TSAN)
constexpr int vst3Rounds = rounds;
#endif

// The first failure another thread saw, kept without allocating on that thread.
class Failure
{
public:
    // Takes string literals: only the pointer is kept, so the text must outlive this object. The
    // exchange succeeds only while the pointer is still null, so a later failure raises the count
    // but leaves the first text in place.
    void set (const char* what)
    {
        // A failed exchange overwrites this with the stored pointer, so it has to be a fresh null
        // on each call.
        const char* none = nullptr;
        first.compare_exchange_strong (none, what);
        ++count;
    }
    std::string text() const { return first.load() != nullptr ? first.load() : ""; }
    int failures() const { return count.load(); }

private:
    std::atomic<const char*> first { nullptr };
    std::atomic<int> count { 0 };
};

// Targets a host's automation lanes move to, one writer thread, read by the audio thread.
struct Lanes
{
    static constexpr int size = 4;
    std::array<std::atomic<double>, size> value {};
    std::atomic<bool> running { true };

    // The thread works on this object, so the object must outlive it: clear running, then join,
    // before it goes. A fixed seed gives the same sequence of values in each run, though not the
    // same timing against the audio blocks.
    std::thread start (std::uint32_t seed, int periodMs)
    {
        return std::thread ([this, seed, periodMs]
        {
            std::mt19937 random (seed);
            std::uniform_real_distribution<double> d (0.0, 1.0);
            while (running.load())
            {
                for (auto& v : value)
                    v.store (d (random));
                std::this_thread::sleep_for (std::chrono::milliseconds (periodMs));
            }
        });
    }
};
} // namespace

// Three threads meet here: this one drives the editor, one writes lane values, and one turns
// changed lanes into parameter events and plays blocks. The atomics in Lanes, the block counter
// and Failure carry what they share while running. The audio thread reports through Failure, and
// the result is checked here after both threads have been joined.
TEST (ClapEditorStress, OpenedResizedAndClosedWhileProcessingAndAutomating)
{
    ASSERT_TRUE (qvtest::prepareXForHosting());
    Display* display = qvtest::openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    {
        // Destruction runs in reverse order, so the plug-in goes before the host and the library
        // it was built from, and all three go before the display is closed.
        claptest::Library library (QV_CLAP_PLUGIN);
        claptest::Host host;
        claptest::Plugin plugin (library, host);
        ASSERT_TRUE (plugin);
        const auto* gui = qvtest::guiOf (plugin);
        ASSERT_NE (gui, nullptr);

        // Continuous automatable parameters, the gain among them.
        std::array<Id, Lanes::size> ids {};
        std::array<double, Lanes::size> defaults {};
        int found = 0;
        for (const auto& info : plugin.paramInfos())
        {
            const bool usable = (info.flags & (paramIsStepped | paramIsBypass)) == 0 && (info.flags & paramIsAutomatable) != 0;
            // Nothing is taken until Gain turns up, so Gain is lane 0 and the next three usable
            // parameters in the plug-in's own order fill lanes 1 to 3.
            if (usable && found < Lanes::size && (found > 0 || juce::String (info.name) == "Gain"))
            {
                defaults[(std::size_t) found] = info.default_value;
                ids[(std::size_t) found++] = info.id;
            }
        }
        // With fewer than four, the remaining ids would stay zero and events would go to a
        // parameter that was never chosen.
        ASSERT_EQ (found, Lanes::size);

        ASSERT_TRUE (plugin.activate (48000.0, 256));
        Lanes lanes;
        for (auto& v : lanes.value)
            v = 0.5;
        std::atomic<bool> playing { true };
        std::atomic<int> blocks { 0 };
        Failure failure;

        std::thread audio ([&]
        {
            claptest::InputEvents events;
            claptest::AudioIo io (256);
            std::array<double, Lanes::size> last {};
            // Lane values start at 0.5 and move within 0 to 1, so -1 matches none of them and the
            // first block sends all four.
            last.fill (-1.0);
            std::mt19937 random (3);
            std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
            // CLAP wants start_processing and stop_processing called on the audio thread, so both
            // are in this function and not in the test body. After a refusal no block is played,
            // and the recorded failure fails the test at the end.
            if (! plugin.plugin->start_processing (plugin.plugin))
            {
                failure.set ("start_processing refused");
                return;
            }
            while (playing.load())
            {
                events.clear();
                for (int i = 0; i < Lanes::size; ++i)
                    if (const auto v = lanes.value[(std::size_t) i].load(); v != last[(std::size_t) i])
                    {
                        // Offsets rise with the lane: 0, 61, 122 and 183. That keeps the list in
                        // time order, as CLAP requires, and inside the 256 samples of the block,
                        // so changes land in mid-block too.
                        events.addParam (ids[(std::size_t) i], v, (std::uint32_t) (i * 61));
                        last[(std::size_t) i] = v;
                    }
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < 256; ++n)
                        io.in (c)[n] = noise (random);

                // Decides which check the block gets, and sets the lock limit: three changed lanes
                // allow six locks.
                const auto changes = events.list.size (&events.list);
                ProcessStatus status;
                if (changes == 0)
                {
                    [[maybe_unused]] qvtest::RealtimeScope realtime;
                    status = plugin.process (io.process (256, &events.list, nullptr));
                }
                else
                {
                    // The framework's parameters tell their listeners under a lock: a block with
                    // changes is held to no allocation and at most two locks a change.
                    qvtest::AudioThreadGuard guard;
                    status = plugin.process (io.process (256, &events.list, nullptr));
                    if (guard.allocations() != 0)
                        failure.set ("allocation in a block with parameter changes");
                    // Where locks cannot be counted, only the allocation check applies.
                    if (qvtest::AudioThreadGuard::countsLocks() && guard.locks() > 2 * changes)
                        failure.set ("more than two locks a parameter change");
                }
                if (status == processError)
                    failure.set ("process failed");
                const float* outs[] = { io.out (0), io.out (1) };
                // Stands outside both guarded branches, since badSample returns a string and may
                // allocate when it finds something.
                if (! qvtest::badSample (outs, 2, 256).empty())
                    failure.set ("bad output sample");
                // Counted after the block has been played and checked, so a waiting thread can
                // tell that whole blocks have passed.
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
            plugin.plugin->stop_processing (plugin.plugin);
        });
        auto automation = lanes.start (7, 3);

        const auto* p = plugin.plugin;
        for (int round = 0; round < rounds && ! HasFatalFailure(); ++round)
        {
            SCOPED_TRACE (round);
            ASSERT_TRUE (gui->create (p, windowApiX11, false));
            // Rounds 2, 5, 8 and so on open at 1.5. The scale is set before get_size, so the host
            // window is made for the scaled size.
            EXPECT_TRUE (gui->set_scale (p, round % 3 == 2 ? 1.5 : 1.0));
            std::uint32_t w = 0, h = 0;
            ASSERT_TRUE (gui->get_size (p, &w, &h));
            {
                qvtest::HostWindow window (display, w, h);
                const auto embed = window.embedding();
                ASSERT_TRUE (gui->set_parent (p, &embed));
                ASSERT_TRUE (gui->show (p));
                std::this_thread::sleep_for (std::chrono::milliseconds (60));
                if (gui->can_resize (p))
                {
                    // A host's drag, one way and back.
                    for (const int step : { 1, -1 })
                    {
                        // In round 2, the first step asks for 120 more in width and 400 more in
                        // height, and the second for the opening size again. Growing the height so
                        // much more than the width asks for a different shape, which adjust_size
                        // may correct; the editor and the host window then both take the corrected
                        // size.
                        std::uint32_t nw = w + (std::uint32_t) (step > 0 ? 40 * (round + 1) : 0), nh = h + (step > 0 ? 400u : 0u);
                        ASSERT_TRUE (gui->adjust_size (p, &nw, &nh));
                        EXPECT_TRUE (gui->set_size (p, nw, nh));
                        window.resize (nw, nh);
                        std::this_thread::sleep_for (std::chrono::milliseconds (30));
                    }
                }
                if (round % 2 == 1)
                {
                    EXPECT_TRUE (gui->hide (p));
                    EXPECT_TRUE (gui->show (p));
                }
                EXPECT_TRUE (gui->hide (p));
                // Must come before the end of this block, where HostWindow destroys the parent
                // window the editor is embedded in.
                gui->destroy (p);
            }
        }

        // The writer has to be finished before the defaults are stored, or it could overwrite them
        // with another random value.
        lanes.running = false;
        automation.join();
        // The lanes end on the defaults, which every parameter's grid holds; a few blocks more
        // play them.
        for (int i = 0; i < Lanes::size; ++i)
            lanes.value[(std::size_t) i] = defaults[(std::size_t) i];
        const auto seen = blocks.load();
        // Waits for at least four more blocks. The first may have read the lanes before the
        // defaults were in; the ones after it start later and pick them up.
        EXPECT_TRUE (qvtest::eventually ([&] { return blocks.load() > seen + 3; }));
        playing = false;
        audio.join();

        EXPECT_EQ (failure.failures(), 0) << failure.text();
        EXPECT_GT (blocks.load(), rounds);
        for (int i = 0; i < Lanes::size; ++i)
            EXPECT_NEAR (plugin.value (ids[(std::size_t) i]), defaults[(std::size_t) i], 1e-6) << "lane " << i;
        EXPECT_EQ (host.resizeRequests.load(), 0) << "a size the host set came back to it as a request";
        EXPECT_FALSE (plugin.save().empty());
    }
    XCloseDisplay (display);
}

// The same stress through JUCE's hosting, with the editor in a window of this process. This thread
// therefore has to pump messages itself between steps, while the audio and automation threads run
// beside it.
TEST (Vst3EditorStress, OpenedResizedAndClosedWhileProcessingAndAutomating)
{
    ASSERT_TRUE (qvtest::prepareXForHosting());
    auto plugin = qvtest::loadVst3 (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    std::array<juce::AudioProcessorParameter*, Lanes::size> params {};
    int found = 0;
    for (auto* param : qvtest::ownParameters (*plugin))
        if (found < Lanes::size && param->isAutomatable() && ! param->isDiscrete() && ! param->isBoolean() && ! qvtest::isBypass (*param))
            params[(std::size_t) found++] = param;
    ASSERT_EQ (found, Lanes::size);

    plugin->prepareToPlay (48000.0, 256);
    std::atomic<bool> playing { true };
    std::atomic<int> blocks { 0 };
    Failure failure;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (5);
        while (playing.load())
        {
            // processBlock writes its output over the input, so the buffer is filled with new
            // noise, between -0.25 and 0.25, for each block.
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 256; ++n)
                    buffer.setSample (c, n, 0.5f * (random.nextFloat() - 0.5f));
            plugin->processBlock (buffer, midi);
            if (! qvtest::badSample (buffer.getArrayOfReadPointers(), 2, 256).empty())
                failure.set ("bad output sample");
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    // The host's automation: values set from a thread of its own, each as a gesture.
    std::atomic<bool> automating { true };
    std::thread automation ([&]
    {
        juce::Random random (9);
        while (automating.load())
        {
            for (auto* param : params)
            {
                param->beginChangeGesture();
                param->setValueNotifyingHost (random.nextFloat());
                param->endChangeGesture();
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    for (int round = 0; round < vst3Rounds && ! HasFatalFailure(); ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        {
            juce::DocumentWindow window ("Quorvela Amp", juce::Colours::black, 0);
            // The window does not own the editor, which stays with the unique_ptr. The true makes
            // the window follow the editor's size, so the setSize calls below resize both.
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            qvtest::pumpMessages (60);
            if (editor->isResizable())
            {
                // A copy, not a reference: the second step returns to these bounds after the first
                // has changed the editor.
                const auto start = editor->getBounds();
                for (const int step : { 1, -1 })
                {
                    editor->setSize (start.getWidth() + (step > 0 ? 40 * (round + 1) : 0), start.getHeight() + (step > 0 ? 400 : 0));
                    qvtest::pumpMessages (30);
                }
            }
            if (round % 2 == 1)
            {
                window.setVisible (false);
                qvtest::pumpMessages (10);
                window.setVisible (true);
                qvtest::pumpMessages (10);
            }
            // Takes the editor out while both still exist, so the window closes empty and the
            // editor is deleted after it.
            window.clearContentComponent();
        }
        editor.reset();
        // An editor still registered here would be handed out again by createEditorIfNeeded, and
        // the next round would not open a new one.
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        qvtest::pumpMessages (10);
    }

    // Both threads use the plug-in through references, so they are joined before releaseResources;
    // no block may be running when that is called.
    automating = false;
    automation.join();
    playing = false;
    audio.join();
    plugin->releaseResources();
    EXPECT_EQ (failure.failures(), 0) << failure.text();
    EXPECT_GT (blocks.load(), vst3Rounds);
}
