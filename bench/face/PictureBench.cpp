/*
 * Times painting a cached picture into an off-screen image, once with the cache kept and once with
 * it rendered again for each paint. Both benchmarks give a DashboardPicture the canvas size, paint
 * it through paintAt and compare renderCount before and after the loop, so the rebuilds counter
 * shows whether the cache behaved as the benchmark assumes. The JUCE initialiser is declared first
 * in each, so it outlives the picture and the images.
 */
#include "face/FaceKit.h"
#include "face/Picture.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using namespace dunmere::face;

// A face of the kind the cabin draws: a graded ground, panels, rings, a picture and labels.
struct DashboardPicture : Picture
{
    juce::Image art;
    juce::String live = "LIVE";
    DashboardPicture()
    {
        // Cleared on creation: the ellipse leaves the corners untouched, and they have to be
        // transparent when the art is drawn over a panel.
        art = juce::Image (juce::Image::ARGB, 256, 256, true);
        juce::Graphics g (art);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8f8c9c), 40, 40, juce::Colour (0xff1e1d25), 220, 220, true));
        g.fillEllipse (8, 8, 240, 240);
    }
    void paintCached (juce::Graphics& g, float) override
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff14121c), 0, 0, juce::Colour (0xff05040a), 0, (float) canvasHeight, false));
        g.fillAll();
        for (int i = 0; i < 24; ++i)
        {
            // Eight columns by three rows: i = 10 is column 2, row 1, which gives x = 440 and y =
            // 360.
            const float x = 40.0f + (float) (i % 8) * 200.0f, y = 80.0f + (float) (i / 8) * 280.0f;
            g.setColour (juce::Colour (0xff0b0a12));
            g.fillRoundedRectangle (x, y, 170.0f, 230.0f, 12.0f);
            g.setColour (juce::Colour (colours::accent).withAlpha (0.5f));
            g.drawRoundedRectangle (x, y, 170.0f, 230.0f, 12.0f, 1.5f);
            g.drawImage (art, juce::Rectangle<float> (x + 25.0f, y + 30.0f, 120.0f, 120.0f));
            g.setColour (juce::Colour (colours::ink));
            g.setFont (faceFont (21.2265625f));
            g.drawText ("DRIVE " + juce::String (i), juce::Rectangle<float> (x, y + 170.0f, 170.0f, 30.0f), juce::Justification::centred);
        }
    }
    void paintLive (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (colours::accentSoft));
        g.setFont (faceFont (18.0f));
        g.drawText (live, juce::Rectangle<float> (20.0f, 20.0f, 120.0f, 24.0f), juce::Justification::centredLeft);
    }
};

juce::Image targetFor (float scale)
{
    return juce::Image (juce::Image::ARGB, juce::roundToInt (Picture::canvasWidth * scale), juce::roundToInt (Picture::canvasHeight * scale), false);
}

void paintAt (Picture& picture, juce::Image& target, float scale)
{
    juce::Graphics g (target);
    // The scale reaches the picture through this transform alone; the picture's own size stays
    // that of the canvas.
    g.addTransform (juce::AffineTransform::scale (scale));
    picture.paint (g);
}

// A paint with the cache in place, the scale wobbling by up to 0.0005: one image draw and the
// live layer. Counter rebuilds: cache renders per paint (0 expected).
void BM_PictureHit (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const float scale = (float) state.range (0);
    DashboardPicture picture;
    picture.setSize (Picture::canvasWidth, Picture::canvasHeight);
    // Sized a little above the largest scale painted below (scale + 0.0005), so the upward wobble
    // still fits.
    auto target = targetFor (scale + 0.001f);
    // This untimed paint fills the cache. The count is read after it, so the first render is not
    // taken for a rebuild.
    paintAt (picture, target, scale);
    const int before = picture.renderCount();
    int i = 0;
    for (auto _ : state)
    {
        // Odd passes paint at scale + 0.0005 and even ones at scale - 0.0005, so neighbouring
        // paints differ by 0.001 and none repeats the exact scale of the first paint.
        paintAt (picture, target, scale + ((++i & 1) != 0 ? 0.0005f : -0.0005f));
        benchmark::DoNotOptimize (target.getPixelData());
    }
    state.counters["rebuilds"] = benchmark::Counter ((double) (picture.renderCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_PictureHit)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// A paint that renders the whole canvas again (the cache key changes every time).
void BM_PictureRebuild (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const float scale = (float) state.range (0);
    struct Keyed : DashboardPicture
    {
        int key = 0;
        int cacheKey() const override { return key; }
    } picture;
    picture.setSize (Picture::canvasWidth, Picture::canvasHeight);
    auto target = targetFor (scale);
    // No paint goes ahead of this loop, so the first render into the empty cache counts with the
    // rest: 200 paints with one render each give rebuilds = 1.
    const int before = picture.renderCount();
    for (auto _ : state)
    {
        ++picture.key;
        paintAt (picture, target, scale);
        benchmark::DoNotOptimize (target.getPixelData());
    }
    state.counters["rebuilds"] = benchmark::Counter ((double) (picture.renderCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_PictureRebuild)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
} // namespace
