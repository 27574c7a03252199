#include "editor/Cabin.h"
#include "editor/LiveUpdate.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Heap calls counted for the whole program, so a benchmark can report those of its loop.
namespace
{
std::atomic<long> heapCalls { 0 };
}
void* operator new (std::size_t n)
{
    heapCalls.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }

using namespace dunmere::kestrine;

namespace
{
juce::Image filled (int w, int h, juce::uint32 seed)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff000000 | seed), 0, 0, juce::Colour (0xffeeddcc), (float) w, (float) h, false));
    g.fillAll();
    return image;
}

// A cabin set at two image pixels per design unit, like the product's art.
CabinLight makeSet (bool wholeCabin = true)
{
    CabinLight set;
    if (! wholeCabin)
    {
        for (int i = 0; i < 7; ++i)
        {
            const auto& gauge = gauges()[(size_t) i];
            const int side = (int) (gauge.radius * 4);
            set.layers[(size_t) (4 + i)] = { filled (side, side, 0x101020),
                                             juce::Rectangle<float> (gauge.radius * 2, gauge.radius * 2).withCentre (gauge.pivot) };
        }
        return set;
    }
    set.layers[11] = { filled (64, 512, 0x203040), { 237, 0, 32, 256 } };
    set.layers[12] = { filled (44, 512, 0x403020), { 275, 0, 22, 256 } };
    set.layers[1] = { filled (1208, 1208, 0x302010), { 534, 275, 604, 604 } };
    set.layers[2] = { filled (1208, 600, 0x101010), { 534, 640, 604, 300 } };
    set.layers[3] = { filled (1208, 600, 0x101010), { 534, 640, 604, 300 } };
    for (int i = 0; i < 7; ++i)
    {
        const auto& gauge = gauges()[(size_t) i];
        const int side = (int) (gauge.radius * 4);
        set.layers[(size_t) (4 + i)] = { filled (side, side, 0x101020),
                                         juce::Rectangle<float> (gauge.radius * 2, gauge.radius * 2).withCentre (gauge.pivot) };
    }
    return set;
}
} // namespace

// Both drums into a 2x canvas, as a live repaint of the drum windows does.
static void BM_PaintDrums (benchmark::State& state)
{
    const auto set = makeSet();
    DashboardState dash;
    DrumScratch scratch;
    juce::Image target (juce::Image::ARGB, 3344, 1882, true);
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    g.reduceClipRegion (230, 690, 70, 40);
    paintDrums (g, set, dash, scratch);  // scratch images made once
    const long before = heapCalls.load();
    for (auto _ : state)
    {
        dash.noteDrum += 0.01f;
        dash.sharpDrum += 0.013f;
        paintDrums (g, set, dash, scratch);
    }
    state.counters["allocs_per_paint"] = benchmark::Counter ((double) (heapCalls.load() - before) / (double) state.iterations());
}
BENCHMARK (BM_PaintDrums)->Unit (benchmark::kMillisecond);

// The rows alone, without handing them to the graphics context.
static void BM_DrumRows (benchmark::State& state)
{
    const auto set = makeSet();
    juce::Image rows;
    renderDrum (set.layers[11].image, 34, 0.0f, rows);
    const long before = heapCalls.load();
    float position = 0;
    for (auto _ : state)
    {
        position += 0.01f;
        renderDrum (set.layers[11].image, 34, position, rows);
    }
    state.counters["allocs_per_drum"] = benchmark::Counter ((double) (heapCalls.load() - before) / (double) state.iterations());
}
BENCHMARK (BM_DrumRows)->Unit (benchmark::kMillisecond);

// One needle's square repainted: the clip meets only that needle's area. Arg 0: needles only;
// arg 1: with the wheel, front and glass layers over the gauges as well.
static void BM_NeedleRepaint (benchmark::State& state)
{
    const auto set = makeSet (state.range (0) != 0);
    DashboardState dash;
    juce::Image target (juce::Image::ARGB, 3344, 1882, true);
    const auto& vario = gauges()[2];
    const juce::Rectangle<float> area (vario.pivot.x - vario.radius - 2, vario.pivot.y - vario.radius - 2, 2 * vario.radius + 4,
                                       2 * vario.radius + 4);
    long needleDraws = 0;
    for (auto _ : state)
    {
        dash.needleAngles[2] += 0.5f;
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.reduceClipRegion (area.getSmallestIntegerContainer());
        const auto clip = g.getClipBounds().toFloat();
        for (int i = 0; i < 7; ++i)
        {
            const auto& gg = gauges()[(size_t) i];
            needleDraws += clip.intersects (juce::Rectangle<float> (gg.pivot.x - gg.radius - 2, gg.pivot.y - gg.radius - 2, 2 * gg.radius + 4,
                                                                   2 * gg.radius + 4));
        }
        paintDials (g, set, dash, clip);
    }
    state.counters["needles_drawn"] = benchmark::Counter ((double) needleDraws / (double) state.iterations());
}
BENCHMARK (BM_NeedleRepaint)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

namespace
{
// The processor's side as the live update reads it: atomics the audio thread would write.
struct BenchInputs : LiveInputs
{
    std::atomic<float> outputDb { -120.0f }, reduction { 0.0f }, frequency { 0.0f }, cents { 0.0f };
    std::atomic<bool> tuner { false };
    int lightQuery() override { return 1; }
    float takePeak() override { return -1.0f; }
    float takeSqueeze() override { return std::pow (10.0f, 0.1f * reduction.load()); }
    float levelDb() override { return outputDb.load(); }
    bool tunerOn() override { return tuner.load(); }
    float tunerFrequency() override { return frequency.load(); }
    float tunerReference() override { return 440.0f; }
    bool tunerMuted() override { return false; }
    float tunerNeedle() override { return cents.load(); }
    bool audioRunning() override { return true; }
};
} // namespace

// One frame of the live update at 60 Hz. Arg 0: an idle dashboard (silence, lights settled,
// nothing steering); arg 1: a busy one (signal, a tuner note changing, the wheel turning).
static void BM_UpdateDashboard (benchmark::State& state)
{
    const bool busy = state.range (0) != 0;
    DashboardState painted;
    BenchInputs in;
    LightSets sets { dunmere::worlds::Files {} };
    CabinLightSource source (sets, false);
    LiveDashboard live (painted, in, &sets, &source);
    long repaints = 0;
    float steer = 0;
    live.repaint = [&repaints] (LiveDashboard::Area, juce::Rectangle<int>) { ++repaints; };
    live.steerTotal = [&steer] { return steer; };
    live.updateDashboard (0);
    live.constructed = true;
    for (int i = 0; i < 1200; ++i)  // lights fetched and settled, followers at rest
        live.updateDashboard (1.0f / 60.0f);
    repaints = 0;
    const long before = heapCalls.load();
    long frame = 0;
    for (auto _ : state)
    {
        if (busy)
        {
            ++frame;
            in.outputDb = -30.0f + 15.0f * std::sin ((float) frame * 0.05f);
            in.reduction = 4.0f + 3.0f * std::sin ((float) frame * 0.03f);
            in.tuner = true;
            in.frequency = 110.0f * std::pow (2.0f, (float) ((frame / 20) % 24) / 12.0f);
            in.cents = 10.0f * std::sin ((float) frame * 0.1f);
            steer = std::sin ((float) frame * 0.01f);
        }
        live.updateDashboard (1.0f / 60.0f);
    }
    const double n = (double) state.iterations();
    state.counters["allocs_per_call"] = benchmark::Counter ((double) (heapCalls.load() - before) / n);
    state.counters["repaints_per_call"] = benchmark::Counter ((double) repaints / n);
}
BENCHMARK (BM_UpdateDashboard)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
