/*
 * Derives the records one frame is drawn from: camera, lens and sampling parameters, sky strengths
 * and colours, and lights. frameParams leaves its camera in the window as the previous one for the
 * next call, so it should run once per drawn frame. frameRecord fills the sky record, and
 * sceneLights takes its colours from that record's palette, so it comes after. The last two
 * functions work in pixels: rectangles scaled to the output width and a scan of an alpha channel.
 */
#include "scene/SceneFrame.h"

#include "scene/SceneMath.h"

#include <algorithm>
#include <cmath>

namespace scene
{
namespace
{
constexpr float paletteA[paletteSize][3] = {
    { 0.9f, 0.86f, 0.74f }, { 0.98f, 0.76f, 0.46f }, { 1.0f, 0.92f, 0.74f }, { 0.9f, 0.7f, 0.43f }, { 0.95f, 0.84f, 0.62f },
    { 0.3f, 0.24f, 0.14f }, { 1.0f, 0.9f, 0.7f }, { 0.62f, 0.49f, 0.34f }, { 0.98f, 0.9f, 0.72f }, { 0.8f, 0.66f, 0.48f },
    { 1.05f, 0.97f, 0.82f }, { 0.56f, 0.42f, 0.27f }, { 0.42f, 0.22f, 0.08f }, { 0.4f, 0.19f, 0.06f }, { 0.5f, 0.28f, 0.11f },
    { 0.72f, 0.46f, 0.22f }, { 0.66f, 0.47f, 0.27f }, { 0.92f, 0.76f, 0.52f }, { 0.8f, 0.62f, 0.5f },
};
constexpr float paletteB[paletteSize][3] = {
    { 0.97f, 0.66f, 0.38f }, { 0.94f, 0.44f, 0.13f }, { 1.0f, 0.9f, 0.7f }, { 0.88f, 0.47f, 0.19f }, { 0.95f, 0.62f, 0.33f },
    { 0.34f, 0.22f, 0.09f }, { 1.0f, 0.72f, 0.44f }, { 0.56f, 0.29f, 0.13f }, { 0.99f, 0.75f, 0.48f }, { 0.78f, 0.46f, 0.24f },
    { 1.08f, 0.8f, 0.52f }, { 0.56f, 0.29f, 0.12f }, { 0.4f, 0.12f, 0.03f }, { 0.34f, 0.1f, 0.03f }, { 0.46f, 0.18f, 0.06f },
    { 0.68f, 0.34f, 0.12f }, { 0.62f, 0.33f, 0.14f }, { 0.9f, 0.6f, 0.33f }, { 0.58f, 0.36f, 0.24f },
};
constexpr float paletteStorm[paletteSize][3] = {
    { 0.54f, 0.38f, 0.28f }, { 0.74f, 0.39f, 0.21f }, { 0.6f, 0.34f, 0.18f }, { 0.62f, 0.34f, 0.2f }, { 0.63f, 0.41f, 0.28f },
    { 0.24f, 0.11f, 0.05f }, { 0.64f, 0.38f, 0.24f }, { 0.37f, 0.18f, 0.1f }, { 0.62f, 0.41f, 0.29f }, { 0.5f, 0.28f, 0.17f },
    { 0.78f, 0.44f, 0.27f }, { 0.32f, 0.14f, 0.07f }, { 0.26f, 0.07f, 0.03f }, { 0.25f, 0.08f, 0.04f }, { 0.32f, 0.12f, 0.06f },
    { 0.5f, 0.22f, 0.12f }, { 0.5f, 0.24f, 0.14f }, { 0.7f, 0.37f, 0.23f }, { 0.62f, 0.4f, 0.3f },
};
constexpr int skyZenith = 0, seaSun = 10, seaAmbient = 11;

// Mirrors the digits of j about the point: 6 is 110 in base 2 and gives 0.011, which is 0.25 +
// 0.125 = 0.375. The result lies in [0, 1).
double radicalInverse (int j, int base)
{
    double result = 0, scale = 1.0 / base;
    while (j > 0)
    {
        result += (j % base) * scale;
        j /= base;
        scale /= base;
    }
    return result;
}

// Sixteen well-spread subpixel offsets in [-0.5, 0.5). Counting starts at 1 because 0 would give
// the pixel's corner; the first point is (0, -1/6).
struct JitterTable
{
    double points[16][2];
    JitterTable()
    {
        for (int j = 1; j <= 16; ++j)
        {
            points[j - 1][0] = radicalInverse (j, 2) - 0.5;
            points[j - 1][1] = radicalInverse (j, 3) - 0.5;
        }
    }
};

std::int32_t roundToInt (double v) { return static_cast<std::int32_t> (smath::round (v)); }

void set3 (double* out, double a, double b, double c)
{
    out[0] = a;
    out[1] = b;
    out[2] = c;
}

double boltLight (double age) { return (age < 0.034 ? 1 : 0) + (age > 0.085 && age < 0.12 ? 0.75 : 0); }

double linear (float c) { return std::pow (static_cast<double> (c), 2.2); }
} // namespace

FrameParams frameParams (const KestrineView& view, SceneWindow& window, int W, int H, std::int64_t counter, int historyCount,
                         bool still)
{
    static const JitterTable jitterTable;
    const KestrineWorld& world = view.world;
    const QualityLevel& q = qualityLevel (view.quality);
    FrameParams p;
    p.windowX = roundToInt (W * window.x);
    // Window y runs from the top, the result from the bottom: with the default window and H = 941,
    // 941 - 54 - 592 = 295.
    p.windowY = roundToInt ((1 - window.y - window.h) * H);
    // The floor of 2 keeps the divisions by these sizes below away from zero.
    p.windowW = std::max (2, roundToInt (W * window.w));
    p.windowH = std::max (2, roundToInt (H * window.h));
    p.sceneW = std::max (2, roundToInt (p.windowW * q.renderScale));
    p.sceneH = std::max (2, roundToInt (p.windowH * q.renderScale));

    const double aspect = static_cast<double> (p.windowW) / p.windowH;
    if (window.mode == 2)
    {
        // The window is cut out of a lens spanning the whole output, so its edges are placed on
        // the -1..1 scale of the full height. For the default window at 1672 x 941 they are -0.373
        // and 0.885, giving a vertical half-tangent of 0.398 and a shear of 0.162.
        const double lower = 2.0 * p.windowY / H - 1;
        const double upper = 2.0 * (p.windowY + p.windowH) / H - 1;
        const double k = window.lens * H / W;
        p.tangents[0] = window.lens;
        p.tangents[1] = (upper - lower) * k / 2;
        p.shear = (upper + lower) * k / 2;
        p.shearOn = 1;
        p.lensPitch = window.pitch;
        p.vignette = 0;
    }
    else if (window.mode == 1)
    {
        p.tangents[0] = 0.62;
        p.tangents[1] = 0.62 / aspect;
        p.lensPitch = -1.25;
        p.vignette = 0.9;
    }
    else
    {
        p.tangents[0] = 1.1;
        p.tangents[1] = 1.1 / aspect;
        // Narrower windows shift further: 0.05 at aspect 2.4, 0.15 at 1.6 and below, 0 at 2.8 and
        // above.
        p.offset = 0.05 + 0.1 * smath::clamp ((2.4 - aspect) / 0.8, -0.5, 1);
        p.vignette = 0.5;
    }
    // Both ways of moving the view's centre end as one number in tangent units. offset is a
    // fraction of the vertical half-tangent, so at aspect 1.6 it gives -0.15 * 0.6875 = -0.103.
    p.effectiveShear = p.shearOn != 0 ? p.shear : -p.offset * p.tangents[1];

    const double yaw = world.heading + world.yawJitter, pitch = world.pitchTerm, bank = world.bank;
    const double sy = smath::sin (yaw), cy = smath::cos (yaw), sp = smath::sin (pitch), cp = smath::cos (pitch);
    const double sb = smath::sin (bank), cb = smath::cos (bank);
    // At zero yaw and pitch the axes are x right, y up and z forward. The three stay unit length
    // and at right angles, so the turns below need no renormalising.
    const double forward0[3] = { sy * cp, sp, cy * cp };
    const double up0[3] = { -sy * sp, cp, -cy * sp };
    const double right0[3] = { cy, 0, -sy };
    for (int i = 0; i < 3; ++i)
    {
        p.right[i] = right0[i] * cb + up0[i] * sb;
        p.up[i] = up0[i] * cb - right0[i] * sb;
        p.forward[i] = forward0[i];
    }
    if (p.lensPitch != 0)
    {
        // The lens turns about the banked right axis, so it stays fixed to the craft; a negative
        // pitch looks down.
        const double sq = smath::sin (p.lensPitch), cq = smath::cos (p.lensPitch);
        for (int i = 0; i < 3; ++i)
        {
            const double f = p.forward[i], u = p.up[i];
            p.forward[i] = f * cq + u * sq;
            p.up[i] = u * cq - f * sq;
        }
    }
    set3 (p.position, world.x, world.climbKm, world.z);

    p.scenePixelAngle = 2 * p.tangents[0] / p.sceneW;
    p.marchSteps = q.marchSteps - (window.mode == 1 ? 6 : 0);
    p.nearStep = q.nearStep;
    p.virgaSamples = q.virgaSamples;
    p.reliefSteps = q.reliefSteps;
    p.resolveTaps = q.resolveTaps;
    // As unsigned, the remainders can't be negative and stay inside the table. 1024 is a multiple
    // of 16, so the jitter sequence runs on unbroken when the frame number wraps.
    const auto c = static_cast<std::uint64_t> (counter);
    p.frameNumber = static_cast<double> (c % 1024);
    const auto& point = jitterTable.points[c % 16];
    // On the -1..1 scale a pixel is 2 / sceneW wide, so this moves the view by half a pixel at
    // most.
    p.jitter[0] = 2 * point[0] / p.sceneW;
    p.jitter[1] = 2 * point[1] / p.sceneH;
    p.self[0] = smath::sin (world.heading);
    p.self[1] = smath::cos (world.heading);
    // The new frame's share: all of it without history, 1 / (n + 1) when still, which averages
    // equally (0.25 after three frames), else the level's blend. It must be read before history is
    // set below.
    p.historyWeight = ! window.history ? 1 : (still ? 1.0 / (historyCount + 1) : q.historyBlend);
    p.moving = still ? 0 : 1;

    CameraRecord current;
    std::copy (p.right, p.right + 3, current.right);
    std::copy (p.up, p.up + 3, current.up);
    std::copy (p.forward, p.forward + 3, current.forward);
    std::copy (p.position, p.position + 3, current.position);
    current.tangents[0] = p.tangents[0];
    current.tangents[1] = p.tangents[1];
    current.shear = p.effectiveShear;
    // The first frame is its own previous one, which reads as no motion. This copy has to precede
    // the overwrite.
    p.previous = window.previousValid ? window.previous : current;
    window.previous = current;
    window.previousValid = true;
    window.history = true;

    p.windowPixelAngle = 2 * p.tangents[0] / p.windowW;
    p.rain = window.mode == 1 ? 0 : world.stormEased;
    p.speed = world.speed / 0.064;
    return p;
}

// Interpolates A to B by m, then toward the storm colours by s. At s = 0 the storm table has no
// effect, at s = 1 the fair colours have none.
Palette blendPalette (double m, double s)
{
    constexpr double weights[3] = { 1.12, 0.96, 0.84 };
    Palette out {};
    for (int i = 0; i < paletteSize; ++i)
    {
        const auto& S = paletteStorm[i];
        const double grey = 0.3 * S[0] + 0.55 * S[1] + 0.15 * S[2];
        for (int c = 0; c < 3; ++c)
        {
            const double clean = paletteA[i][c] + (static_cast<double> (paletteB[i][c]) - paletteA[i][c]) * m;
            const double g = grey * weights[c];
            // The storm colour keeps 45 % of its distance from a warm grey, and m brings back the
            // rest. Row 0 red has the grey 0.413 * 1.12 = 0.463, so it is 0.497 at m = 0 and 0.54
            // at m = 1.
            const double muted = g + 0.45 * (S[c] - g);
            const double stormy = muted + (S[c] - muted) * m;
            out[static_cast<std::size_t> (i)][static_cast<std::size_t> (c)] = static_cast<float> (clean + (stormy - clean) * s);
        }
    }
    return out;
}

// Encloses a bolt in a sphere about the mean of its vertices, reaching the farthest one plus 0.15.
// The mean divides by the count, so vertices must not be empty.
void boltBounds (const BoltVertices& vertices, int channel, double brightness, SkyFrame& sky)
{
    double cx = 0, cy = 0, cz = 0;
    for (const auto& v : vertices)
    {
        cx += v[0];
        cy += v[1];
        cz += v[2];
    }
    const double n = static_cast<double> (vertices.size());
    cx /= n;
    cy /= n;
    cz /= n;
    double radius = 0;
    for (const auto& v : vertices)
        radius = smath::max (radius, smath::hypot (v[0] - cx, v[1] - cy, v[2] - cz));
    const int k = channel == 0 ? 0 : 1;
    sky.channels[k][0] = static_cast<float> (cx);
    sky.channels[k][1] = static_cast<float> (cy);
    sky.channels[k][2] = static_cast<float> (cz);
    sky.channels[k][3] = static_cast<float> (brightness);
    sky.radii[k] = static_cast<float> (radius + 0.15);
}

SkyFrame frameRecord (KestrineView& view)
{
    const KestrineWorld& world = view.world;
    const double s = world.stormEased;
    const auto& L = world.effectLevel;
    const auto& g = view.effectGates;
    SkyFrame sky;
    sky.strengths[0] = g[0] * L[0] * (1 - 0.85 * s);
    sky.strengths[1] = g[1] * L[1] * (1 - 0.8 * s);
    sky.strengths[2] = g[2] * L[2] * (1 - 0.45 * s);
    sky.strengths[3] = g[3] * L[3] * (0.3 + 0.7 * s);
    sky.strengths[4] = g[4] * L[4] * (1 - 0.3 * s);
    sky.strengths[5] = g[5] * L[5] * world.plume.strength;
    sky.palette = blendPalette (view.paletteMix, s);
    sky.aureole[0] = static_cast<float> (0.18 + 0.12 * s);
    sky.aureole[1] = static_cast<float> (0.45 - 0.35 * s);
    sky.aureole[2] = static_cast<float> (0.9 - 0.86 * s);
    sky.aureole[3] = static_cast<float> (1 - s);
    boltBounds (world.boltA, 0, L[6] * boltLight (world.boltAgeA), sky);
    // The second bolt needs a storm: it reaches full brightness at s = 2/3.
    boltBounds (world.boltB, 1, L[6] * boltLight (world.boltAgeB) * smath::min (1.5 * s, 1), sky);
    if (view.options.instruments && world.boltCount != view.lastBoltCount)
    {
        view.lastBoltCount = world.boltCount;
        view.boltBlink = 1;
    }
    return sky;
}

SceneLights sceneLights (const KestrineView& view, const SkyFrame& sky)
{
    const KestrineWorld& world = view.world;
    const double s = world.stormEased;
    SceneLights lights;
    std::copy (view.sun, view.sun + 3, lights.sun);
    for (int c = 0; c < 3; ++c)
    {
        const double sunColour = linear (sky.palette[seaSun][static_cast<std::size_t> (c)]);
        lights.sunlight[c] = sunColour * 1.15 * (1 - 0.6 * s);
        lights.sky[c] = linear (sky.palette[skyZenith][static_cast<std::size_t> (c)]) * (1 + 0.6 * s) / 2;
        lights.ambient[c] = (0.42 * sunColour + 0.35 * linear (sky.palette[seaAmbient][static_cast<std::size_t> (c)])) * (1 + 0.3 * s);
    }
    lights.flashA[0] = world.flashA.x;
    lights.flashA[1] = world.flashA.y - world.climbKm;
    lights.flashA[2] = world.flashA.z;
    lights.flashA[3] = world.flashA.strength + 0.18 * world.flashA.glow;
    lights.flashB[0] = world.flashB.x;
    lights.flashB[1] = world.flashB.y - world.climbKm;
    lights.flashB[2] = world.flashB.z;
    lights.flashB[3] = world.flashB.strength;
    lights.flashB[4] = world.flashB.glow;
    return lights;
}

// Each flash fades with squared distance: at 5 units the divisor is 1 + 0.08 * 25 = 3. The 1 keeps
// the divisor from reaching zero, and the sum is capped at 1.
double flashAtShip (const KestrineView& view)
{
    const KestrineWorld& w = view.world;
    auto falloff = [&w] (const Flash& f) {
        const double dx = f.x - w.x, dz = f.z - w.z;
        return 1 + 0.08 * (dx * dx + f.y * f.y + dz * dz);
    };
    const double a = (w.flashA.strength + 0.18 * w.flashA.glow) / falloff (w.flashA);
    const double b = (w.flashB.strength + w.flashB.glow) / falloff (w.flashB);
    return smath::clamp (a + b, 0, 1);
}

// Sign positions are in a layout 1672 units wide, and one factor scales both axes. With 4 units
// added on each side, the first spans x 233 to 273 and y 688 to 730 at W = 1672.
std::array<AlphaBounds::Rect, 2> signRects (double W)
{
    struct Sign
    {
        double cx, cy, w, h;
    };
    constexpr Sign signs[2] = { { 253, 709, 32, 34 }, { 286, 709, 22, 34 } };
    const double k = W / 1672;
    std::array<AlphaBounds::Rect, 2> out {};
    for (int i = 0; i < 2; ++i)
    {
        const Sign& s = signs[i];
        out[static_cast<std::size_t> (i)] = { (s.cx - s.w / 2 - 4) * k, (s.cy - s.h / 2 - 4) * k, (s.cx + s.w / 2 + 4) * k,
                                              (s.cy + s.h / 2 + 4) * k };
    }
    return out;
}

// Widens bounds that the caller has set up, so an image can be scanned in bands. rgba is the start
// of the whole image, not of the band. Bands must go in rising row order because maxY simply takes
// the latest row.
void scanAlphaBounds (const std::uint8_t* rgba, int width, int firstRow, int endRow, AlphaBounds& bounds)
{
    auto take = [] (PixelBounds& b, int col, int row) {
        b.minX = std::min (b.minX, col);
        b.maxX = std::max (b.maxX, col);
        b.minY = std::min (b.minY, row);
        b.maxY = row;
    };
    for (int row = firstRow; row < endRow; ++row)
        for (int col = 0; col < width; ++col)
        {
            const std::uint8_t a = rgba[(static_cast<std::size_t> (row) * static_cast<std::size_t> (width) + static_cast<std::size_t> (col)) * 4 + 3];
            if (a != 0)
                take (bounds.opaque, col, row);
            // A translucent pixel, say alpha 128, counts in both bounds.
            if (a != 255)
            {
                bool excluded = false;
                for (const auto& r : bounds.excluded)
                    if (r.x0 <= col && col <= r.x1 && r.y0 <= row && row <= r.y1)
                        excluded = true;
                if (! excluded)
                    take (bounds.open, col, row);
            }
        }
}
} // namespace scene
