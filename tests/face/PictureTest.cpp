/*
 * Checks when a Picture re-renders its cached layer and when it reuses the one it has. A counting
 * subclass tallies cached and live paints, and paintAt() drives it through a real image whose size
 * and transform follow one scale. The tests then read renderCount() and cachedImage() to tell a
 * rebuild from a reuse.
 */
#include "face/Picture.h"
#include "face/WebPExport.h"

#include <gtest/gtest.h>

namespace
{
using namespace dunmere::face;

struct Layout
{
    float x = 1.0f;
    juce::String art;
};

bool same (const Layout& a, const Layout& b)
{
    return sameFloat (a.x, b.x) && a.art == b.art;
}

struct CountingPicture : Picture
{
    int key = 0, cachedPaints = 0, livePaints = 0;
    bool lastForScreen = false;
    void paintCached (juce::Graphics& g, float) override
    {
        ++cachedPaints;
        lastForScreen = isPaintingForScreen();
        g.setColour (juce::Colours::orange);
        g.fillRect (100, 100, 200, 100);
    }
    void paintLive (juce::Graphics&) override { ++livePaints; }
    int cacheKey() const override { return key; }
};

void paintAt (Picture& picture, float scale)
{
    juce::Image target (juce::Image::ARGB, juce::roundToInt (Picture::canvasWidth * scale), juce::roundToInt (Picture::canvasHeight * scale), true);
    juce::Graphics g (target);
    // paint() gets nothing but the Graphics, so this transform is what tells the picture its
    // scale.
    g.addTransform (juce::AffineTransform::scale (scale));
    picture.paint (g);
}

TEST (Picture, RebuildsItsCacheOnlyForScaleKeyOrLayout)
{
    CountingPicture picture;
    picture.setSize (Picture::canvasWidth, Picture::canvasHeight);
    paintAt (picture, 1.0f);
    EXPECT_EQ (picture.renderCount(), 1);
    EXPECT_TRUE (picture.lastForScreen);
    EXPECT_EQ (picture.cachedImage().getWidth(), 1672);
    // A drift of 0.0005 keeps the cache, while 1.002 is far enough off to rebuild it.
    paintAt (picture, 1.0005f);
    EXPECT_EQ (picture.renderCount(), 1);
    paintAt (picture, 1.002f);
    EXPECT_EQ (picture.renderCount(), 2);
    paintAt (picture, 0.5f);
    EXPECT_EQ (picture.cachedImage().getWidth(), 836);
    EXPECT_EQ (picture.cachedImage().getHeight(), 471);
    EXPECT_EQ (picture.renderCount(), 3);
    picture.key = 7;
    paintAt (picture, 0.5f);
    EXPECT_EQ (picture.renderCount(), 4);
    // Five paints so far, at 1, 1.0005, 1.002 and twice 0.5: the live layer ran in each, the
    // cached one in four.
    EXPECT_EQ (picture.livePaints, 5);

    EXPECT_TRUE (picture.keepLayout (Layout { 2.0f, "dashboard" }, same));
    // A changed layout drops the cached image at once; the next paint builds a new one.
    EXPECT_FALSE (picture.cachedImage().isValid());
    paintAt (picture, 0.5f);
    EXPECT_FALSE (picture.keepLayout (Layout { 2.0f, "dashboard" }, same));
    EXPECT_TRUE (picture.cachedImage().isValid());
    EXPECT_TRUE (picture.keepLayout (Layout { std::nanf (""), "dashboard" }, same));
    EXPECT_TRUE (picture.keepLayout (Layout { std::nanf (""), "dashboard" }, same));  // NaN never equals
    EXPECT_EQ (picture.layout<Layout>()->art, "dashboard");
}

TEST (Picture, RendersOneOffImagesWithoutTouchingTheCache)
{
    CountingPicture picture;
    paintAt (picture, 1.0f);
    const auto cached = picture.cachedImage();
    const auto image = picture.renderAt (0.25f);
    EXPECT_EQ (image.getWidth(), 418);
    EXPECT_EQ (image.getHeight(), 235);
    EXPECT_FALSE (picture.lastForScreen);
    // At scale 0.25, pixel (50, 30) is canvas point (200, 120), inside the orange block of
    // 100..300 by 100..200. Pixel (10, 10) is (40, 40), outside it, and stays transparent.
    EXPECT_EQ (image.getPixelAt (50, 30), juce::Colours::orange);
    EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0);
    EXPECT_TRUE (picture.cachedImage() == cached);
    EXPECT_EQ (picture.renderCount(), 1);
}
} // namespace
