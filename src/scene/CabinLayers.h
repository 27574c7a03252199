#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The cabin's art layers on their way to the GPU: names, the art scale a window asks for,
// cropping and area scaling (all off the GL thread), and where each layer sits on the stage
// (1672 x 941 units, y down; cabin art has 2 pixels per unit).
namespace scene
{
inline constexpr int cabinLayerTotal = 13;
inline constexpr double stageWidth = 1672, stageHeight = 941;
// Sides above this are refused before anything is allocated.
inline constexpr std::int64_t largestLayerPictureSide = 16383;

// A picture of RGBA8 pixels, rows top to bottom.
struct LayerPicture
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// Whether the picture has a positive size within the limits and exactly width x height x 4
// bytes (in 64-bit arithmetic).
bool consistentPicture (const LayerPicture& p);

// 0 "dashboard", 1 "wheel", 2 "front", 3-9 the needles, 10 "glass", 11-12 the drums.
const std::array<std::string, cabinLayerTotal>& layerNames();

// Inclusive pixel box; empty while x1 < x0.
struct LayerBox
{
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0 || y1 < y0; }
    bool operator== (const LayerBox&) const = default;
};

struct CabinLayerResult
{
    int index = 0, generation = 0, width = 0, height = 0;
    float scale = 0;
    bool valid = false;
    LayerBox box;
    LayerBox window;
    bool hasWindow = false;
    std::vector<std::uint8_t> pixels; // premultiplied RGBA8, width x height x 4
};

// The art scale for an output this wide: eighths rounded up, 0.25..2.0.
float wantedLayerScale (int outputWidth);
// The requested scale after a wish: up by any step, down only below 80 %.
float nextLayerScale (float requested, float wanted);

using PictureLoader = std::function<bool (const std::string& name, LayerPicture& out)>;

// Loads layer `index` into `loaded`, crops it to its visible pixels and area-scales it into
// `scaled` (both reused between calls); the result takes `scaled` over.
CabinLayerResult prepareCabinLayer (const PictureLoader& loader, int index, float scale, int generation,
                                    LayerPicture& loaded, std::vector<std::uint8_t>& scaled);

// The premultiplied box `box` of a straight-alpha picture, averaged down to outW x outH.
void resampleLayer (const LayerPicture& source, const LayerBox& box, int outW, int outH, std::vector<std::uint8_t>& out);

// Where a delivered layer sits: centre and half size in stage units, and how it turns
// (0 fixed, 1 the wheel, 2-8 needle rows 0-6).
struct CabinLayerLayout
{
    bool recorded = false;
    LayerBox box;
    double centreX = 0, centreY = 0, halfWidth = 0, halfHeight = 0;
    int kind = 0;
};
CabinLayerLayout layoutOf (const CabinLayerResult& result);

// The rows of the stage the scene fills, from the dashboard's see-through box (art pixels).
struct SceneBand
{
    int top = 0, bottom = 0;
    bool operator== (const SceneBand&) const = default;
};
SceneBand sceneBandOf (const LayerBox& window);

// A layer's turn in degrees: kind 1 follows the yoke, a needle its gauge value.
double cabinLayerAngle (int kind, double yokeDegrees, double gaugeValue);

inline constexpr double wheelPivotX = 836, wheelPivotY = 577;
} // namespace scene
