#pragma once

#include "face/ArtFiles.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace dunmere::kestrine
{
// One cabin layer: premultiplied ARGB pixels and where they sit on the 1672 x 941 dashboard
// canvas. An empty image with empty bounds means no layer.
struct PlacedLayer
{
    juce::Image image;
    juce::Rectangle<float> bounds;
};

// Where the whole art image of a layer goes: it spans `width` design units from (x, y), its
// height following the image's aspect ratio.
struct LayerFrame
{
    float x = 0.0f, y = 0.0f, width = 0.0f;
};

// The product's art as a file set (override folder first, then the shipped art folder).
worlds::Files cabinFiles();

// The art image of the product, ARGB; empty when missing or undecodable.
juce::Image loadCabinImage (const juce::String& fileName);

// Asked now and then during long work; true gives up (the result is then empty).
using Cancelled = std::function<bool()>;

// A layer read from `files`, cropped to its visible pixels and resampled (never enlarged) to
// `scale` image pixels per design unit.
PlacedLayer loadCabinLayer (const worlds::Files& files, const std::string& fileName, LayerFrame frame, float scale,
                            const Cancelled& cancelled = {});
PlacedLayer loadCabinLayer (const std::string& fileName, LayerFrame frame, float scale);
// The same from WebP bytes already in memory.
PlacedLayer loadCabinLayerFrom (const std::uint8_t* bytes, std::size_t size, LayerFrame frame, float scale,
                                const Cancelled& cancelled = {});

// Box-filter weights of one axis: for each of n outputs, (source index, weight) pairs in
// increasing source order; r = n / m.
using AxisWeights = std::vector<std::vector<std::pair<int, float>>>;
AxisWeights areaWeights (int n, int m, double r);

// The area of `source` given by `area` averaged down to outWidth x outHeight pixels; an empty
// image when a size is not positive or too large.
juce::Image resampleArea (const juce::Image& source, juce::Rectangle<int> area, int outWidth, int outHeight,
                          const Cancelled& cancelled = {});

// Pixels four bytes each, R, G, B, A, rows packed.
struct RgbaPixels
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    bool empty() const { return width <= 0 || height <= 0; }
};

// The lamp lit warm over a soft orange halo, from a straight-alpha RGBA lamp image; the result is
// premultiplied. Empty when a side is 2 or less, the pixels are short, or nothing is opaque.
RgbaPixels lampGlow (const std::uint8_t* rgba, int width, int height);
inline RgbaPixels lampGlowPicture (const std::uint8_t* rgba, int width, int height) { return lampGlow (rgba, width, height); }

// The glow of "wheel_lamp.webp" as an ARGB image, placed round the medallion's centre.
PlacedLayer lampGlowPicture (const worlds::Files& files);
PlacedLayer lampGlowPicture();

// The process's control images, made on first use from whichever thread asks first.
struct CabinArt
{
    juce::Image knobDrive, knobTone, faderCap, none, lampGlow;
    juce::Rectangle<float> lampGlowBounds;

    static const CabinArt& get();
    // Tests only: makes the process's art again from the factory folder now in effect, for a
    // test that sets its own folder. Nothing may be drawing meanwhile.
    static void reloadForTests();

private:
    static CabinArt load();
};

// Rounded half away from zero and held to 0..255; inline, as it runs once per byte.
inline std::uint8_t roundedByte (float v)
{
    if (! (v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    int r = (int) v;
    r += (v - (float) r) >= 0.5f;
    return (std::uint8_t) r;
}

// Sides above this are refused before anything is allocated.
constexpr std::int64_t largestLayerSide = 16383;
} // namespace dunmere::kestrine
