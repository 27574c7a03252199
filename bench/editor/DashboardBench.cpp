#include "editor/Cabin.h"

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
