#include "console/MissingData.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using dunmere::ui::MissingFileBanner;

// A host like the console: a stage-sized panel holding 199 small controls in rows (200
// descendants with the panel), and a room at the bottom.
struct Host final : juce::Component
{
    juce::Component panel;
    std::vector<std::unique_ptr<juce::Component>> controls;
    Host()
    {
        setSize (1672, 941);
        addAndMakeVisible (panel);
        panel.setBounds (getLocalBounds());
        juce::Random random (7);
        for (int i = 0; i < 199; ++i)
        {
            auto c = std::make_unique<juce::Component>();
            c->setBounds (20 + (i % 20) * 80 + random.nextInt (20), 20 + (i / 20) * 70 + random.nextInt (20), 30 + random.nextInt (30),
                          20 + random.nextInt (30));
            panel.addAndMakeVisible (*c);
            controls.push_back (std::move (c));
        }
    }
};

struct Juce
{
    juce::ScopedJuceInitialiser_GUI gui;
};

// One placement with the full scan: the text changes on every call.
void BM_BannerPlace (benchmark::State& state)
{
    Juce juce;
    Host host;
    int n = 0;
    juce::String text = "Missing";
    auto& banner = MissingFileBanner::lay (host, [&text] { return text; });
    for (auto _ : state)
    {
        text = "Missing " + juce::String (++n);
        banner.tick();
    }
    state.counters["descendants"] = 200;
    state.counters["scans"] = benchmark::Counter ((double) banner.placementScans(), benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_BannerPlace)->Unit (benchmark::kMicrosecond);

// A tick when neither the text nor the host's layout changed: the scan is skipped.
void BM_BannerPlaceUnchanged (benchmark::State& state)
{
    Juce juce;
    Host host;
    auto& banner = MissingFileBanner::lay (host, [] { return juce::String ("Missing"); });
    const int before = banner.placementScans();
    for (auto _ : state)
        banner.tick();
    state.counters["descendants"] = 200;
    state.counters["scans"] = (double) (banner.placementScans() - before);
}
BENCHMARK (BM_BannerPlaceUnchanged)->Unit (benchmark::kMicrosecond);
} // namespace

namespace
{
// The free-rectangle search alone, over the same 199 obstacles.
void BM_LargestFreeRectangle (benchmark::State& state)
{
    Host host;
    std::vector<juce::Rectangle<int>> obstacles;
    for (auto& c : host.controls)
        obstacles.push_back (c->getBounds());
    for (auto _ : state)
        benchmark::DoNotOptimize (dunmere::ui::largestFreeRectangle (host.getLocalBounds().reduced (6), obstacles));
    state.counters["obstacles"] = (double) obstacles.size();
}
BENCHMARK (BM_LargestFreeRectangle)->Unit (benchmark::kMicrosecond);
} // namespace
