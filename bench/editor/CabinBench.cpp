#include "editor/CabinLights.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <webp/encode.h>

#include <atomic>
#include <cmath>
#include <malloc.h>
#include <thread>

using namespace dunmere::kestrine;

namespace
{
// Art like the product's: two image pixels per design unit, full-canvas layers visible over most
// of the canvas, smooth shading with some grain (as painted art compresses), lossy WebP.
std::vector<std::uint8_t> makeLayer (int w, int h, float visibleFrom, unsigned seed)
{
    std::vector<std::uint8_t> rgba ((std::size_t) w * h * 4, 0);
    juce::Random rng ((juce::int64) seed);
    for (int y = (int) (h * visibleFrom); y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto* p = &rgba[((std::size_t) y * w + x) * 4];
            const float shade = 0.5f + 0.5f * std::sin ((float) x * 0.01f + (float) seed) * std::cos ((float) y * 0.013f);
            const int grain = rng.nextInt (6);
            p[0] = (std::uint8_t) std::min (255, (int) (shade * 180) + grain);
            p[1] = (std::uint8_t) std::min (255, (int) (shade * 120) + grain);
            p[2] = (std::uint8_t) std::min (255, (int) (shade * 90) + grain);
            p[3] = y == (int) (h * visibleFrom) ? 128 : 255; // a soft top edge
        }
    std::uint8_t* out = nullptr;
    const auto size = WebPEncodeRGBA (rgba.data(), w, h, w * 4, 80.0f, &out);
    std::vector<std::uint8_t> bytes (out, out + size);
    WebPFree (out);
    return bytes;
}

struct BenchArt
{
    juce::File root = juce::File::createTempFile ("cabin-bench");
    dunmere::worlds::Files files;

    BenchArt()
    {
        root.createDirectory();
        unsigned seed = 1;
        for (const auto& spec : cabinLayerSpecs())
        {
            const std::string name = spec.name;
            const int w = (int) std::lround (spec.frame.width * 2.0f);
            const bool canvas = spec.frame.width > 1000;
            const bool drum = name.rfind ("drum", 0) == 0;
            const int h = canvas ? 1882 : drum ? 512 : w;
            const float from = name == "dashboard" ? 0.35f : name == "front" ? 0.55f : name == "glass" ? 0.0f : 0.2f;
            const auto bytes = makeLayer (w, h, from, seed++);
            root.getChildFile (cabinLayerFile (name)).replaceWithData (bytes.data(), bytes.size());
        }
        const auto r = root;
        const auto resolve = [r] (const std::string& n) { return dunmere::worlds::confinedChild (r, n); };
        files = dunmere::worlds::juceFiles (resolve, resolve);
    }
    ~BenchArt() { root.deleteRecursively(); }

    static BenchArt& get()
    {
        static BenchArt art;
        return art;
    }
};

double heapMB()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The most heap in use while it lives, above what was in use when it began; sampled every
// millisecond, so short peaks may be missed by a little.
struct HeapPeak
{
    double base = heapMB(), peak = base;
    std::atomic<bool> run { true };
    std::thread sampler { [this]
                          {
                              while (run)
                              {
                                  peak = std::max (peak, heapMB());
                                  std::this_thread::sleep_for (std::chrono::milliseconds (1));
                              }
                          } };
    double stop()
    {
        run = false;
        sampler.join();
        return std::max (peak, heapMB()) - base;
    }
};

double setMB (const CabinLight& set)
{
    double bytes = 0;
    for (const auto& layer : set.layers)
        bytes += (double) layer.image.getWidth() * layer.image.getHeight() * 4;
    return bytes / (1024.0 * 1024.0);
}

juce::Image noise (int w, int h, int seed)
{
    juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    const juce::Image::BitmapData d (image, juce::Image::BitmapData::writeOnly);
    juce::Random rng (seed);
    for (int y = 0; y < h; ++y)
        rng.fillBitsRandomly (d.getLinePointer (y), (size_t) w * 4);
    return image;
}
} // namespace

// One full-canvas image at scale 1 (1672 x 941), bytes counted once per output byte. Arg 1: into
// the image of the previous step, as the fade does; arg 0: into a new image each time.
static void BM_Crossfade (benchmark::State& state)
{
    const auto a = noise (1672, 941, 1), b = noise (1672, 941, 2);
    juce::Image out;
    for (auto _ : state)
    {
        if (state.range (0) == 0)
            out = {};
        crossfadeInto (a, b, 0.37f, out);
        benchmark::DoNotOptimize (out);
    }
    state.SetBytesProcessed ((std::int64_t) state.iterations() * 1672 * 941 * 4);
}
BENCHMARK (BM_Crossfade)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);

// A whole first-stage blend (all thirteen layers, plain into dimmed) at picture scale 1 and 2.
static void BM_BlendLayers (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    const auto plain = buildCabinLight (Light::plain, scale, BenchArt::get().files);
    const auto dimmed = buildCabinLight (Light::dimmed, scale, BenchArt::get().files);
    CabinLight out;
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < out.layers.size(); ++i)
            out.layers[i] = blendLayers (plain->layers[i], dimmed->layers[i], 0.5f, scale, std::move (out.layers[i].image));
        benchmark::DoNotOptimize (out.layers[0].image);
    }
    state.counters["set_MB"] = setMB (*plain);
}
BENCHMARK (BM_BlendLayers)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// One full-canvas layer (preview, cropped decode, area-average resample) at scale 1.
static void BM_LoadCabinLayer (benchmark::State& state)
{
    std::vector<std::uint8_t> bytes;
    BenchArt::get().files.read ("dashboard.webp", bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize (loadCabinLayerFrom (bytes.data(), bytes.size(), { 0, 0, 1672 }, (float) state.range (0)));
}
BENCHMARK (BM_LoadCabinLayer)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime();

// A dimmed set (all thirteen layers read, decoded, resampled and tinted) at scale 1 and 2.
static void BM_BuildCabinLight (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    BenchArt::get();
    double size = 0, peak = 0;
    for (auto _ : state)
    {
        HeapPeak heap;
        {
            const auto set = buildCabinLight (Light::dimmed, scale, BenchArt::get().files);
            size = setMB (*set);
            benchmark::DoNotOptimize (set);
        }
        peak = std::max (peak, heap.stop());
    }
    state.counters["set_MB"] = size;
    state.counters["peak_heap_MB"] = peak;
}
BENCHMARK (BM_BuildCabinLight)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime();
