// The product editor in a real window with the built factory art, as a user leaves it open: the
// whole process's CPU while it idles in each windscreen mode, how long a pointer press sent to
// the X server takes to reach the editor while the scene renders, and the resident memory that
// stays after many rounds of everyday use. Needs a display (Xvfb with software GL is the case
// these figures are for). QV_BENCH_SMOKE shortens every run to a few seconds.
#include "console/Console.h"
#include "console/ConsolePresets.h"
#include "BenchHostWindow.h"
#include "editor/KestrineEditor.h"
#include "processor/AmpProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

// Xlib after the framework's headers.
#include "XDisplay.h"
#include "XHosting.h"
#include <X11/Xlib.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace dunmere;
using Clock = std::chrono::steady_clock;

bool smoke() { return std::getenv ("QV_BENCH_SMOKE") != nullptr; }




// Waits for messages as a host's own loop does (blocked until one comes), so that the figures
// are the editor's and not a polling loop's.
void pumpFor (double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

// Notes the moment a press reaches the editor.
struct PressProbe final : juce::MouseListener
{
    std::atomic<int64_t> pressedAt { 0 };
    void mouseDown (const juce::MouseEvent&) override { pressedAt = Clock::now().time_since_epoch().count(); }
};

using benchhost::HostWindow;
using benchhost::processCpuSeconds;
using benchhost::pumpUntil;

struct Editing
{
    bool ready = qvtest::prepareXForHosting();
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioProcessor> owner { createPluginFilter() };
    AmpProcessor& amp = dynamic_cast<AmpProcessor&> (*owner);
    std::function<juce::File (const juce::String&)> factory = [] (const juce::String&)
    { return juce::File (QV_FACTORY_BUILD_DIR).getChildFile ("Factory"); };

    std::unique_ptr<HostWindow> open() { return std::make_unique<HostWindow> (kestrine::createEditorWith (amp, factory)); }
};

// Runs the item of the editor's window menu with this text, as a click on it does.
bool choose (kestrine::KestrineEditor& editor, const juce::String& text)
{
    juce::PopupMenu menu;
    editor.addWindowSections (menu);
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto& item = it.getItem(); item.text == text && item.action)
        {
            item.action();
            return true;
        }
    return false;
}

const char* const modeNames[3] { "The view", "Desert", "Still" };

// The scene needs its shaders built before it costs what it costs.
void settle (HostWindow& window, int mode)
{
    auto* dash = window.dashboard();
    if (smoke())
    {
        pumpFor (0.2);
        return;
    }
    if (mode == 0)
        pumpUntil ([dash] { return dash->getWindscreen().isShowingLive(); }, 60.0);
    else if (mode == 2)
        pumpUntil ([dash] { return dash->getWindscreen().getStillImage().isValid(); }, 60.0);
    pumpFor (2.0);
}

bool needDisplay (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") != nullptr)
        return true;
    state.SkipWithError ("no display");
    return false;
}
} // namespace

// The process's CPU seconds per wall second while the editor stands open in one windscreen mode.
static void BM_EditorIdle (benchmark::State& state, int mode)
{
    if (! needDisplay (state))
        return;
    Editing editing;
    auto window = editing.open();
    auto* dash = window->dashboard();
    if (dash == nullptr || ! choose (*dash, modeNames[mode]))
    {
        state.SkipWithError ("no dashboard art in the factory folder");
        return;
    }
    settle (*window, mode);
    const double seconds = smoke() ? 0.5 : 10.0;
    double wall = 0.0, cpu = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        const double cpu0 = processCpuSeconds();
        pumpFor (seconds);
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime (took.count());
        wall += took.count();
        cpu += processCpuSeconds() - cpu0;
    }
    state.counters["cores"] = cpu / wall;
    state.counters["fps"] = dash->getWindscreen().status().measuredFps;
    state.counters["mode"] = dash->getWindscreen().mode;
    state.counters["frame_ms"] = dash->getWindscreen().status().frameMs;
    state.counters["gl"] = dash->getGlContext().isAttached() ? 1.0 : 0.0;
    choose (*dash, modeNames[0]);  // the setting is the user's: leave the default behind
}
BENCHMARK_CAPTURE (BM_EditorIdle, view, 0)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (BM_EditorIdle, still, 2)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (BM_EditorIdle, landscape, 1)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);

// From a left press sent to the X server on the editor's window to the editor's press handler,
// while the default view renders.
static void BM_EditorInputLag (benchmark::State& state)
{
    if (! needDisplay (state))
        return;
    Editing editing;
    auto window = editing.open();
    auto* dash = window->dashboard();
    if (dash == nullptr || ! choose (*dash, modeNames[0]))
    {
        state.SkipWithError ("no dashboard art in the factory folder");
        return;
    }
    settle (*window, 0);
    PressProbe probe;
    dash->addMouseListener (&probe, true);
    const auto target = (Window) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();
    // Up in the sky, clear of every control.
    const int x = window->getWidth() / 5, y = window->getHeight() / 8;
    const int presses = smoke() ? 5 : 200;

    for (auto _ : state)
    {
        std::vector<double> lags;
        std::atomic<bool> finished { false };
        std::thread sender ([&]
        {
            Display* display = qvtest::openDisplay();
            if (display == nullptr)
            {
                finished = true;
                return;
            }
            // A plain click in the sky opens the window menu, which would take the next press:
            // each press is let go after a short drag instead, as when steering.
            const auto send = [&] (int type, int atX) { qvtest::sendPointer (display, target, type, Button1, atX, y); };
            for (int i = 0; i < presses; ++i)
            {
                const auto sent = Clock::now();
                send (ButtonPress, x);
                while (probe.pressedAt.load() < sent.time_since_epoch().count() && Clock::now() - sent < std::chrono::seconds (30))
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                const auto at = Clock::time_point (Clock::duration (probe.pressedAt.load()));
                lags.push_back (at >= sent ? std::chrono::duration<double, std::milli> (at - sent).count() : 30000.0);
                if (std::getenv ("QV_BENCH_TRACE") != nullptr && lags.back() > 50.0)
                    std::fprintf (stderr, "press %d: %.1f ms (sent at %.3f)\n", i, lags.back(), juce::Time::getMillisecondCounterHiRes() * 0.001 - lags.back() * 0.001);
                for (int step = 1; step <= 4; ++step)
                    send (MotionNotify, x + 10 * step);
                send (ButtonRelease, x + 40);
                std::this_thread::sleep_for (std::chrono::milliseconds (30 + (i * 7) % 40));
            }
            XCloseDisplay (display);
            finished = true;
        });
        pumpUntil ([&] { return finished.load(); }, 3600.0);
        sender.join();
        if (lags.empty())
        {
            state.SkipWithError ("no second display connection");
            break;
        }
        std::sort (lags.begin(), lags.end());
        state.counters["p50_ms"] = lags[lags.size() / 2];
        state.counters["p99_ms"] = lags[std::min (lags.size() - 1, (size_t) std::ceil (0.99 * (double) lags.size()) - 1)];
        state.counters["max_ms"] = lags.back();
        state.counters["view"] = dash->getWindscreen().mode == 0 ? 1.0 : 0.0;
    }
    dash->removeMouseListener (&probe);
}
BENCHMARK (BM_EditorInputLag)->Unit (benchmark::kMillisecond)->Iterations (1);

// Resident memory gained over rounds of landscape switches, preset loads, menu opens and closing
// and opening the editor, counted from the end of the warm-up rounds.
static void BM_EditorSoak (benchmark::State& state)
{
    if (! needDisplay (state))
        return;
    Editing editing;
    auto window = editing.open();
    if (window->dashboard() == nullptr)
    {
        state.SkipWithError ("no dashboard art in the factory folder");
        return;
    }
    const int warmUp = smoke() ? 1 : 20, rounds = smoke() ? 2 : 200;
    settle (*window, 0);
    face::savePresetAs (*window->dashboard(), "Soak one");
    face::savePresetAs (*window->dashboard(), "Soak two");
    pumpFor (0.2);

    const auto round = [&] (int n)
    {
        auto* dash = window->dashboard();
        choose (*dash, modeNames[(n + 1) % 3]);
        pumpFor (0.15);
        face::loadPreset (*dash, n % 2 == 0 ? "Soak one" : "Soak two");
        pumpFor (0.05);
        for (int m = 0; m < 2; ++m)
        {
            juce::PopupMenu menu;
            if (m == 0)
                dash->addWindowSections (menu);
            else
                menu = face::presetMenu (*dash);
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (dash));
            pumpFor (0.05);
            juce::PopupMenu::dismissAllActiveMenus();
            pumpFor (0.02);
        }
        window.reset();
        pumpFor (0.05);
        window = editing.open();
        pumpFor (0.15);
    };
    for (auto _ : state)
    {
        for (int n = 0; n < warmUp; ++n)
            round (n);
        pumpFor (1.0);
        const double before = face::Console::residentMegabytes();
        for (int n = 0; n < rounds; ++n)
        {
            round (n);
            if (std::getenv ("QV_BENCH_TRACE") != nullptr && n % 20 == 0)
                std::fprintf (stderr, "round %d: %.1f MB\n", n, face::Console::residentMegabytes());
        }
        pumpFor (1.0);
        state.counters["rss_growth_mb"] = face::Console::residentMegabytes() - before;
        state.counters["rss_mb"] = face::Console::residentMegabytes();
    }
    choose (*window->dashboard(), modeNames[0]);
}
BENCHMARK (BM_EditorSoak)->Unit (benchmark::kMillisecond)->Iterations (1);
