#pragma once

#include "scene/KestrineView.h"

#include <array>
#include <cstdint>
#include <vector>

// The per-frame records the renderer takes from the scene model: the camera and lens of the
// scene's window on the output, render sizes, jitter and history weights, the sky's strengths,
// palette and lightning channels, and the lights for the craft.
namespace scene
{
struct CameraRecord
{
    double right[3] = {}, up[3] = {}, forward[3] = {}, position[3] = {};
    double tangents[2] = {};
    double shear = 0;
};

struct SceneWindow
{
    double x = 0;
    double y = 54.0 / 941; // from the top
    double w = 1.0;
    double h = 592.0 / 941;
    std::int32_t mode = 2;
    double lens = 1.125;
    double pitch = -0.20943951023931953;
    bool history = false;
    CameraRecord previous;
    bool previousValid = false;
};

struct FrameParams
{
    std::int32_t windowX = 0, windowY = 0, windowW = 2, windowH = 2;
    std::int32_t sceneW = 2, sceneH = 2;
    double tangents[2] = {};
    double offset = 0;
    double lensPitch = 0;
    double shear = 0, shearOn = 0;
    double effectiveShear = 0;
    double right[3] = {}, up[3] = {}, forward[3] = {};
    double position[3] = {};
    double scenePixelAngle = 0;
    double marchSteps = 0, nearStep = 0;
    double virgaSamples = 0, reliefSteps = 0, resolveTaps = 0;
    double frameNumber = 0;
    double jitter[2] = {};
    double self[2] = {};
    double historyWeight = 1;
    double moving = 1;
    CameraRecord previous;
    double windowPixelAngle = 0;
    double rain = 0;
    double speed = 0;
    double vignette = 0;
};

inline constexpr int paletteSize = 19;
using Palette = std::array<std::array<float, 3>, paletteSize>;

struct SkyFrame
{
    double strengths[6] = {}; // glory, rays, billows, mammatus, streaks, plume
    Palette palette {};
    float aureole[4] = {};
    float channels[2][4] = {}; // centre x, y, z, brightness
    float radii[2] = {};
};

struct SceneLights
{
    double sun[3] = {}, sunlight[3] = {}, sky[3] = {}, ambient[3] = {};
    double flashA[4] = {};
    double flashB[5] = {};
};

struct PixelBounds
{
    std::int32_t minX, minY, maxX, maxY;
};

struct AlphaBounds
{
    PixelBounds opaque;
    PixelBounds open;
    struct Rect
    {
        double x0, y0, x1, y1;
    };
    std::vector<Rect> excluded;
};

// frameCounter counts frames; historyCount and still serve the converging of a still frame.
FrameParams frameParams (const KestrineView& view, SceneWindow& window, int width, int height, std::int64_t frameCounter,
                         int historyCount, bool still);
SkyFrame frameRecord (KestrineView& view);
SceneLights sceneLights (const KestrineView& view, const SkyFrame& sky);
double flashAtShip (const KestrineView& view);
Palette blendPalette (double mix, double storm);
void boltBounds (const BoltVertices& vertices, int channel, double brightness, SkyFrame& sky);
std::array<AlphaBounds::Rect, 2> signRects (double outputWidth);
void scanAlphaBounds (const std::uint8_t* rgba, int width, int firstRow, int endRow, AlphaBounds& bounds);
} // namespace scene
