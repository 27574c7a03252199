// The product editor on the message thread at scale 1, with the built factory art: the time from
// asking for the editor to its first frame on screen, and the message thread's CPU time per
// second of wall time while the editor stands open, with its windscreen still, drawing the
// landscape, and running the scene. Needs a display (Xvfb will do).
#include "BenchHostWindow.h"
#include "editor/KestrineEditor.h"
#include "processor/AmpProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

// Xlib after the framework's headers.
#include <X11/Xlib.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace dunmere;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}



using benchhost::HostWindow;
using benchhost::processCpuSeconds;
using benchhost::pumpUntil;

struct Editing
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioProcessor> owner { createPluginFilter() };
    AmpProcessor& amp = dynamic_cast<AmpProcessor&> (*owner);
    std::function<juce::File (const juce::String&)> factory = [] (const juce::String&)
    { return juce::File (QV_FACTORY_BUILD_DIR).getChildFile ("Factory"); };

    std::unique_ptr<HostWindow> open() { return std::make_unique<HostWindow> (kestrine::createEditorWith (amp, factory)); }
};

// As a host does: a display without a window manager lacks atoms the framework asks for, and
// Xlib's own handler would end the program over them.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

bool haveDisplay()
{
    static const bool ready = [] {
        XSetErrorHandler (ignoreXError);
        return true;
    }();
    return ready && std::getenv ("DISPLAY") != nullptr;
}
} // namespace

static void BM_EditorOpenToFirstFrame (benchmark::State& state)
{
    if (! haveDisplay())
    {
        state.SkipWithError ("no display");
        return;
    }
    Editing editing;
    double total = 0.0;
    int opened = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        auto window = editing.open();
        const bool shown = pumpUntil ([&] { return window->painted; }, 10.0);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (! shown)
        {
            state.SkipWithError ("no frame within 10 s");
            break;
        }
        state.SetIterationTime (took.count());
        total += took.count();
        ++opened;
        window.reset();
        pumpUntil ([] { return false; }, 0.05);
    }
    if (opened > 0)
        state.counters["open_ms"] = 1000.0 * total / opened;
    state.counters["dashboard"] = editing.open()->editor->getWidth() > 720 ? 1.0 : 0.0;
}
BENCHMARK (BM_EditorOpenToFirstFrame)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);

// Windscreen mode: 2 still (the editor idle), 1 the CPU-drawn landscape, 0 the scene.
static void BM_MessageThreadLoad (benchmark::State& state)
{
    if (! haveDisplay())
    {
        state.SkipWithError ("no display");
        return;
    }
    Editing editing;
    auto window = editing.open();
    auto* dash = dynamic_cast<kestrine::KestrineEditor*> (window->editor.get());
    if (dash == nullptr)
    {
        state.SkipWithError ("no dashboard art in the factory folder");
        return;
    }
    dash->getWindscreen().mode = (int) state.range (0);
    dash->getWindscreen().applyMode();
    pumpUntil ([] { return false; }, 1.0);  // settled: first frames, art and the landscape made

    double wall = 0.0, cpu = 0.0, process = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto cpu0 = threadCpuSeconds(), process0 = processCpuSeconds();
        pumpUntil ([] { return false; }, 2.0);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (took.count());
        wall += took.count();
        cpu += threadCpuSeconds() - cpu0;
        process += processCpuSeconds() - process0;
    }
    state.counters["message_cpu_pct"] = 100.0 * cpu / wall;
    state.counters["process_cpu_pct"] = 100.0 * process / wall;
}
BENCHMARK (BM_MessageThreadLoad)->ArgName ("mode")->Arg (2)->Arg (1)->Arg (0)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (2);
