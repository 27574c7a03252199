/*
 * Renders a landscape as one palette index per pixel, where generate builds the palette and
 * fields, drawFrame fills the frame and copyTo turns it into ARGB pixels. setUp fixes the frame
 * size and everything derived from it, and generate builds the palette, clouds, heights, shades
 * and ridges from a seed and a style; neither touches what the other writes, so either may run
 * first, but both must precede drawFrame. Within a frame, drawTerrain leaves in columnHighest the
 * last row above the ground of each column, and the other drawing steps use it, directly or
 * through columnCover, to stay behind the terrain. The style decides the palette layout, so the
 * index numbers in the palette functions and in the drawing functions must be changed together.
 */
#include "scene/Landscape.h"

#include "scene/LandscapeMaths.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// Frames must come out bit for bit the same in every build: this file is compiled without
// floating-point contraction, and its elementary functions come from LandscapeMaths.h.

namespace dunmere::brisel
{
namespace
{
namespace lm = scene::smath;
namespace lp = landmath;

constexpr double pi = 3.14159265358979311600e+00;

// The look's random numbers: r <- (171 r + 11213) mod 53125.
struct Lcg
{
    // The state is also the value returned. After a step it lies in 0..53124, so the product stays
    // near 9.1 million and fits in 32 bits; a larger starting value is reduced by the first step.
    std::uint32_t r;
    std::uint32_t next() { return r = (r * 171u + 11213u) % 53125u; }
};

// Halves go towards plus infinity, also for negative values: 2.5 gives 3 and -2.5 gives -2.
// std::round would give -3 for the latter and shift pixels.
inline int roundUp (double v) { return static_cast<int> (std::floor (v + 0.5)); }
inline int clampInt (int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline double clampD (double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Smoothstep from 0 at a to 1 at b, flat outside. The two edges must differ, since their
// difference is the divisor.
inline double smoothD (double a, double b, double x)
{
    const double f = clampD ((x - a) / (b - a), 0.0, 1.0);
    return (3.0 - 2.0 * f) * f * f;
}

inline float clampF (float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// The edges may be given in reverse, which makes the curve fall: smoothF (0.08, 0, x) is 1 at x =
// 0 and 0 from x = 0.08 on.
inline float smoothF (float a, float b, float x)
{
    const float f = clampF ((x - a) / (b - a), 0.0f, 1.0f);
    return (3.0f - 2.0f * f) * f * f;
}
inline float mixF (float x, float y, float s) { return x + (y - x) * s; }
inline float sinF (float x) { return static_cast<float> (lm::sin (static_cast<double> (x))); }
inline float powF (float x, float y) { return static_cast<float> (lp::pow (static_cast<double> (x), static_cast<double> (y))); }

inline std::uint32_t argb (int r, int g, int b)
{
    return 0xff000000u | (static_cast<std::uint32_t> (r) << 16) | (static_cast<std::uint32_t> (g) << 8) | static_cast<std::uint32_t> (b);
}

// Style 0's colours: double precision, rounded half up.
inline std::uint32_t colourD (double r, double g, double b)
{
    auto c = [] (double v) { return roundUp (clampD (v, 0.0, 1.0) * 255.0); };
    return argb (c (r), c (g), c (b));
}

struct Rgb
{
    float r, g, b;
};

// The other styles' colours: single precision, rounded half away from zero.
inline std::uint32_t colourF (Rgb c)
{
    auto q = [] (float v) { return static_cast<int> (std::round (clampF (v, 0.0f, 1.0f) * 255.0f)); };
    return argb (q (c.r), q (c.g), q (c.b));
}

inline Rgb mixRgb (Rgb a, Rgb b, float s) { return { mixF (a.r, b.r, s), mixF (a.g, b.g, s), mixF (a.b, b.b, s) }; }

// t of entry i of a split ramp of 64 and of entry k of a ramp of 32.
inline float splitT (int i) { return i < 32 ? static_cast<float> (i) / 32.0f : static_cast<float> (i - 32) / 31.0f; }
inline float rampT (int k) { return static_cast<float> (k) / 31.0f; }

// A built-in table of 97 VGA colours (6-bit channels): a black-to-warm ramp of 64, a ramp of
// 32 reddish colours, and white. Every entry a style draws is overwritten by the style.
std::array<std::uint8_t, 97 * 3> vgaTable()
{
    std::array<std::uint8_t, 97 * 3> t {};
    for (int i = 0; i < 64; ++i)
    {
        t[static_cast<std::size_t> (i * 3)] = static_cast<std::uint8_t> (i);
        t[static_cast<std::size_t> (i * 3 + 1)] = static_cast<std::uint8_t> (i * 3 / 4);
        t[static_cast<std::size_t> (i * 3 + 2)] = static_cast<std::uint8_t> (i / 2);
    }
    for (int k = 0; k < 32; ++k)
    {
        t[static_cast<std::size_t> ((64 + k) * 3)] = static_cast<std::uint8_t> (32 + k);
        t[static_cast<std::size_t> ((64 + k) * 3 + 1)] = static_cast<std::uint8_t> (k / 2);
        t[static_cast<std::size_t> ((64 + k) * 3 + 2)] = static_cast<std::uint8_t> (k / 4);
    }
    t[96 * 3] = t[96 * 3 + 1] = t[96 * 3 + 2] = 63;
    return t;
}

void basePalette (std::array<std::uint32_t, 256>& palette)
{
    const auto table = vgaTable();
    // Repeating the top two bits in the low ones stretches 6 bits over the full 8-bit range: 63
    // becomes 252 | 3 = 255, and 32 becomes 128 | 2 = 130.
    auto expand = [] (int v) { return (v << 2) | (v >> 4); };
    for (int i = 0; i < 97; ++i)
        palette[static_cast<std::size_t> (i)] = argb (expand (table[static_cast<std::size_t> (i * 3)]),
                                                      expand (table[static_cast<std::size_t> (i * 3 + 1)]),
                                                      expand (table[static_cast<std::size_t> (i * 3 + 2)]));
    for (int i = 97; i < 256; ++i)
        palette[static_cast<std::size_t> (i)] = 0xff000000u;
}

// The layout shared with the mountain styles: 0..63 ground haze, 64..95 clouds, 97 the strip at
// the horizon, 98..161 terrain, 162..193 the near ridge and 194..225 the far ridge. The drawing
// functions add these bases to their shade numbers.
void paletteStyle0 (std::array<std::uint32_t, 256>& p)
{
    for (int j = 0; j < 64; ++j)
    {
        if (j < 24)
        {
            // The two pieces of the terrain ramp meet without a step: at t = 1 the first would
            // reach 0.17 + 0.30 = 0.47 in red, which is where the second starts, and the other
            // channels match likewise.
            const double t = j / 24.0;
            p[static_cast<std::size_t> (98 + j)] = colourD (0.17 + 0.30 * t, 0.08 + 0.16 * t, 0.03 + 0.07 * t);
        }
        else
        {
            const double t = (j - 24) / 39.0;
            p[static_cast<std::size_t> (98 + j)] = colourD (0.47 + 0.30 * t, 0.24 + 0.29 * t, 0.10 + 0.25 * t);
        }
    }
    // k is close to 14/39, the t of terrain entry 38, so the haze ramp starts from the colour
    // stored at index 136 and the ground band blends with mid-tone terrain.
    const double k = 0.358974367;
    const double ar = 0.47 + 0.30 * k, ag = 0.24 + 0.29 * k, ab = 0.10 + 0.25 * k;
    for (int i = 0; i < 64; ++i)
    {
        // Entries up to 18 keep the terrain colour and entries from 40 on equal index 97, so the
        // top of the ground band can meet the horizon strip without a seam.
        const double f = clampD ((i - 18) / 22.0, 0.0, 1.0);
        const double s = (3.0 - 2.0 * f) * f * f;
        p[static_cast<std::size_t> (i)] = colourD (ar + (0.77 - ar) * s, ag + (0.53 - ag) * s, ab + (0.35 - ab) * s);
    }
    for (int c = 0; c < 32; ++c)
    {
        const double t = c / 31.0;
        p[static_cast<std::size_t> (64 + c)] = colourD (0.68 + 0.13 * t, 0.48 + 0.10 * t, 0.35 + 0.05 * t);
        p[static_cast<std::size_t> (162 + c)] = colourD (0.34 + 0.46 * t, 0.20 + 0.32 * t, 0.12 + 0.20 * t);
        p[static_cast<std::size_t> (194 + c)] = colourD (0.62 + 0.18 * t, 0.43 + 0.17 * t, 0.30 + 0.14 * t);
    }
    p[97] = colourD (0.77, 0.53, 0.35);
}

// Ground haze 0..63: A -> B by S(18, 40, i).
void hazeRamp (std::array<std::uint32_t, 256>& p, Rgb a, Rgb b)
{
    for (int i = 0; i < 64; ++i)
        p[static_cast<std::size_t> (i)] = colourF (mixRgb (a, b, smoothF (18.0f, 40.0f, static_cast<float> (i))));
}

using RampFn = Rgb (*) (float);

// Terrain takes its shade directly as an index here, so 0..63 serve both terrain and ground band.
// The cloud range 64..95 is black, which makes the whole sky black. The planet uses 98 + 6 * band
// + level for 24 bands of six levels, up to 241, and its spot uses 242..247.
void paletteStyle1 (std::array<std::uint32_t, 256>& p)
{
    for (int i = 0; i < 64; ++i)
    {
        const float t = splitT (i);
        p[static_cast<std::size_t> (i)] = i < 32 ? colourF ({ 0.15f + 0.55f * t, 0.23f + 0.54f * t, 0.40f + 0.47f * t })
                                                 : colourF ({ 0.70f + 0.30f * t, 0.77f + 0.23f * t, 0.87f + 0.13f * t });
    }
    for (int k = 64; k < 96; ++k)
        p[static_cast<std::size_t> (k)] = 0xff000000u;
    p[97] = colourF ({ 0.59f, 0.67f, 0.80f });

    // Brightness runs from 0.045 at level 0 to 1.295 at level 5. Products above 1 are cut off by
    // colourF, so the brightest levels can saturate.
    auto level = [] (int l) { return 0.045f + 1.25f * static_cast<float> (l) / 5.0f; };
    const float fpi = static_cast<float> (pi);
    for (int b = 0; b < 24; ++b)
    {
        // The latitude at the middle of band b, the inverse of the band formula in drawPlanet: b =
        // 12 gives (12.5 / 24 - 0.5) * pi, about 0.065 radians.
        const float phi = ((static_cast<float> (b) + 0.5f) / 24.0f - 0.5f) * fpi;
        float d = 0.3f * (0.5f * sinF (31.0f * phi + 1.7f) + 0.5f)
                  + 0.7f * smoothF (0.2f, 0.8f, 0.5f * sinF (14.0f * phi + 0.6f) + 0.5f);
        const float aphi = std::fabs (phi);
        // The weight peaks at the equator and is gone at 0.08 radians. Only bands 11 and 12,
        // centred 0.065 from it, are touched, with a weight of about 0.09.
        d = mixF (d, 0.85f, smoothF (0.08f, 0.0f, aphi));
        const float abelt = std::fabs (phi + 0.12f);
        // The product peaks at a distance of 0.45 from latitude -0.12, so it marks one belt on
        // each side, near 0.33 and -0.57. The final 0.5 limits the belt colour to an even mix.
        const float belt = (1.0f - smoothF (0.45f, 0.6f, abelt)) * smoothF (0.35f, 0.45f, abelt) * 0.5f;
        const float cap = smoothF (0.9f, 1.3f, aphi);
        const float pole = smoothF (1.15f, 1.45f, aphi);
        // The outer mixes win: the cap covers the belt and the pole tint covers the cap. Changing
        // the nesting changes the high latitudes.
        const float red = mixF (mixF (mixF (0.56f + 0.39f * d, 0.74f, belt), 0.78f, cap), 0.62f, pole);
        const float green = mixF (mixF (mixF (0.36f + 0.54f * d, 0.62f, belt), 0.70f, cap), 0.60f, pole);
        const float blue = mixF (mixF (mixF (0.24f + 0.56f * d, 0.50f, belt), 0.58f, cap), 0.68f, pole);
        for (int l = 0; l < 6; ++l)
        {
            const float r = level (l);
            p[static_cast<std::size_t> (98 + 6 * b + l)] = colourF ({ red * r, green * r, blue * r });
        }
    }
    for (int l = 0; l < 6; ++l)
    {
        const float r = level (l);
        p[static_cast<std::size_t> (242 + l)] = colourF ({ 0.80f * r, 0.48f * r, 0.36f * r });
    }
}

// Haze, clouds, the horizon strip and terrain sit where style 0 has them, but 162..193 hold the
// hill colours in reverse, 194..241 the planet as 12 bands of four levels, and 242..244 the ring.
void paletteStyle2 (std::array<std::uint32_t, 256>& p)
{
    for (int i = 0; i < 64; ++i)
    {
        const float t = splitT (i);
        p[static_cast<std::size_t> (98 + i)] = i < 32 ? colourF ({ 0.12f + 0.30f * t, 0.08f + 0.20f * t, 0.05f + 0.09f * t })
                                                      : colourF ({ 0.42f + 0.18f * t, 0.28f + 0.14f * t, 0.14f + 0.09f * t });
    }
    for (int k = 0; k < 32; ++k)
    {
        const float t = rampT (k);
        // Stored backwards because drawTerrain looks hill shade k up at 193 - k; the two reversals
        // cancel, and shade k gets the colour at rampT (k).
        p[static_cast<std::size_t> (193 - k)] = colourF ({ 0.12f + 0.38f * t, 0.08f + 0.27f * t, 0.07f + 0.13f * t });
        p[static_cast<std::size_t> (64 + k)] = colourF ({ 0.40f + 0.41f * t, 0.25f + 0.29f * t, 0.12f + 0.13f * t });
    }
    hazeRamp (p, { 0.279375f, 0.18625f, 0.0978125f }, { 0.60f, 0.50f, 0.52f });
    p[97] = colourF ({ 0.65f, 0.55f, 0.70f });

    const float gamma = 2.2f, inverse = 1.0f / 2.2f;
    // The haze is raised to linear light so that the planet and ring can be mixed with it there;
    // finish converts back for display. Mixing the encoded values would give other tones.
    const Rgb haze { powF (0.605f, gamma), powF (0.395f, gamma), powF (0.185f, gamma) };
    auto finish = [inverse] (float v) { return powF (std::max (0.0f, v), inverse); };
    for (int m = 0; m < 12; ++m)
    {
        // The middle of band m on a scale from -1 to 1, matching the band formula in
        // drawRingedPlanet: m = 0 gives -0.958 and m = 11 gives 0.958.
        const float e = 2.0f * (static_cast<float> (m) + 0.5f) / 12.0f - 1.0f;
        const float f = clampF (0.5f + 0.17f * sinF (8.5f * e + 0.7f) + 0.08f * sinF (21.0f * e + 2.0f), 0.0f, 1.0f);
        const float s = smoothF (0.75f, 0.95f, std::fabs (e));
        const Rgb c { mixF (0.66f + 0.16f * f, 0.55f, s), mixF (0.56f + 0.18f * f, 0.56f, s) * 0.85f,
                      mixF (0.40f + 0.16f * f, 0.62f, s) * 0.65f };
        for (int l = 0; l < 4; ++l)
        {
            // The levels span 0.044 to 1 evenly. drawRingedPlanet undoes this with (value - 0.044)
            // / 0.956 before it picks a level, so the constants must agree.
            const float u = 0.044f + 0.956f * static_cast<float> (l) / 3.0f;
            auto channel = [&] (float cc, float h)
            {
                // Two mixes with the haze in a row: the planet's own light keeps 0.8 * 0.42 =
                // 0.336 of the result and the haze supplies the remaining 0.664.
                const float q = mixF (cc * u, h, 0.2f);
                return finish (mixF (h, q, 0.42f));
            };
            p[static_cast<std::size_t> (194 + 4 * m + l)] = colourF ({ channel (c.r, haze.r), channel (c.g, haze.g), channel (c.b, haze.b) });
        }
    }
    for (int k = 0; k < 3; ++k)
    {
        // Three ring brightnesses, 0.75, 0.85 and 0.95, each laid over the haze with a weight of
        // 0.21. They correspond to shades 0..2 in drawRingedPlanet.
        const float g = 0.75f + 0.1f * static_cast<float> (k);
        p[static_cast<std::size_t> (242 + k)] = colourF ({ finish (mixF (haze.r, 0.7f * g, 0.21f)),
                                                           finish (mixF (haze.g, 0.527f * g, 0.21f)),
                                                           finish (mixF (haze.b, 0.312f * g, 0.21f)) });
    }
}

// Styles 3 and 4 share style 0's layout with other colours.
struct MountainLook
{
    // Each slope is the change over t = 0..1, not an end colour, and may be negative. rampLow plus
    // rampLowSlope should equal rampHigh, as in both looks below, or the terrain ramp gets a step
    // between entries 31 and 32.
    Rgb rampLow, rampLowSlope, rampHigh, rampHighSlope;
    Rgb hazeEnd;
    Rgb cloud, cloudSlope;
    Rgb near, nearSlope, far, farSlope;
};

Rgb line (Rgb base, Rgb slope, float t) { return { base.r + slope.r * t, base.g + slope.g * t, base.b + slope.b * t }; }

void paletteMountainStyle (std::array<std::uint32_t, 256>& p, const MountainLook& look)
{
    for (int i = 0; i < 64; ++i)
    {
        const float t = splitT (i);
        p[static_cast<std::size_t> (98 + i)] = colourF (i < 32 ? line (look.rampLow, look.rampLowSlope, t)
                                                               : line (look.rampHigh, look.rampHighSlope, t));
    }
    // 6/31 is splitT (38), so the haze starts from terrain entry 38, as it does in style 0.
    hazeRamp (p, line (look.rampHigh, look.rampHighSlope, 6.0f / 31.0f), look.hazeEnd);
    for (int k = 0; k < 32; ++k)
    {
        const float t = rampT (k);
        p[static_cast<std::size_t> (64 + k)] = colourF (line (look.cloud, look.cloudSlope, t));
        p[static_cast<std::size_t> (162 + k)] = colourF (line (look.near, look.nearSlope, t));
        p[static_cast<std::size_t> (194 + k)] = colourF (line (look.far, look.farSlope, t));
    }
    // The same colour as haze entries 40..63, so the strip at index 97 continues the far end of
    // the ground band.
    p[97] = colourF (look.hazeEnd);
}

const MountainLook style3Look {
    { 0.04f, 0.02f, 0.06f }, { 0.08f, 0.08f, 0.07f }, { 0.12f, 0.10f, 0.13f }, { 0.04f, 0.52f, 0.39f },
    { 0.30f, 0.12f, 0.16f },
    { 0.10f, 0.05f, 0.20f }, { 0.32f, 0.09f, -0.06f },
    { 0.03f, 0.02f, 0.05f }, { 0.11f, 0.06f, 0.11f }, { 0.16f, 0.07f, 0.14f }, { 0.10f, 0.04f, 0.02f },
};

const MountainLook style4Look {
    { 0.10f, 0.07f, 0.16f }, { 0.32f, 0.27f, 0.36f }, { 0.42f, 0.34f, 0.52f }, { 0.30f, 0.28f, 0.28f },
    { 0.06f, 0.40f, 0.44f },
    { 0.30f, 0.62f, 0.62f }, { -0.24f, -0.26f, -0.22f },
    { 0.03f, 0.08f, 0.10f }, { 0.07f, 0.12f, 0.14f }, { 0.05f, 0.26f, 0.30f }, { 0.03f, 0.07f, 0.07f },
};

// Masking wraps both coordinates, so -1 means 255 and the field tiles. Code that adds to a flat
// index instead behaves differently at the edge: one past column 255 is column 0 of the next row.
inline std::size_t cellIndex (int row, int column) { return static_cast<std::size_t> (((row & 255) << 8) | (column & 255)); }

// Midpoint displacement over a square of the field: column a, row b, both wrapping at 256.
void subdivide (std::array<std::uint8_t, Landscape::cellCount>& field, int a, int b, int size, Lcg& rng)
{
    // Three quadrants are handled by recursion and the fourth by going round the loop. The order
    // fixes which random number each cell gets, so reordering the quadrants or the edges yields
    // another landscape from the same seed.
    for (;;)
    {
        const int h = size / 2;
        auto at = [&field] (int row, int column) -> std::uint8_t& { return field[cellIndex (row, column)]; };
        auto offset = [&rng, h]
        {
            const int r = static_cast<int> (rng.next());
            // The displacement shrinks with the square, from -4..3 at h = 1 upwards. For large
            // squares it wraps into a signed byte: with h = 128 and r = 53124 the shift gives 415,
            // which becomes -97.
            return static_cast<int> (static_cast<std::int8_t> (static_cast<std::uint8_t> (((r - 26562) * h) >> 13)));
        };
        auto edge = [&] (int row, int column, int first, int second)
        {
            auto& cell = at (row, column);
            // 255 marks a cell not yet set. An edge shared with an earlier square, or seeded
            // beforehand, is kept and draws no random number, so neighbouring squares agree along
            // it.
            if (cell != 255)
                return;
            // Limited to 254 so that a computed height can't be mistaken for the unset mark.
            cell = static_cast<std::uint8_t> (clampInt (((first + second) >> 1) + offset(), 0, 254));
        };
        edge (b, a + h, at (b, a + size), at (b, a));
        edge (b + h, a + size, at (b + size, a + size), at (b, a + size));
        edge (b + size, a + h, at (b + size, a), at (b + size, a + size));
        edge (b + h, a, at (b + size, a), at (b, a));
        const int corners = at (b, a) + at (b, a + size) + at (b + size, a) + at (b + size, a + size);
        at (b + h, a + h) = static_cast<std::uint8_t> (clampInt ((corners >> 2) + offset(), 0, 254));
        if (h == 1)
            return;
        subdivide (field, a, b, h, rng);
        subdivide (field, a + h, b, h, rng);
        subdivide (field, a + h, b + h, h, rng);
        b += h;
        size = h;
    }
}

// A ridge line by midpoint displacement in one dimension, then scaled to 0..1 and cut off at
// threshold. With threshold 0.36 and scale 0.4, a height of 0.68 gives 0.5 to the power 1.3, times
// 0.4, about 0.162. Cells at or below the threshold become 0, which drawMountains treats as a gap
// in the range.
std::array<float, 1024> profile (Lcg& rng, double roughness, double threshold, double scale)
{
    std::array<double, 1024> v {};
    int d = 512;
    double e = 1.0;
    for (;;)
    {
        // Each pass fills the points halfway between those already set, for spacings 512 down to
        // 1. The index wraps, so the last stretch leans on entry 0 and the two ends of the profile
        // fit together.
        for (int i = d; i < 1024; i += 2 * d)
            v[static_cast<std::size_t> (i)] = (v[static_cast<std::size_t> ((i + d) % 1024)] + v[static_cast<std::size_t> (i - d)]) * 0.5
                                              + (static_cast<double> (rng.next()) / 53125.0 - 0.5) * e;
        if (d == 1)
            break;
        d /= 2;
        e *= roughness;
    }
    const auto [lo, hi] = std::minmax_element (v.begin(), v.end());
    // The lower limit on the span prevents a division by zero for a flat profile.
    const double low = *lo, span = std::max (1e-6, *hi - *lo);
    std::array<float, 1024> out {};
    for (std::size_t i = 0; i < 1024; ++i)
    {
        const double h = (v[i] - low) / span;
        out[i] = h > threshold ? static_cast<float> (lp::pow ((h - threshold) / (1.0 - threshold), 1.3) * scale) : 0.0f;
    }
    return out;
}

// Style 2: all but the highest sixteenth of the ground becomes a rippled plain at height 128.
void makePlain (std::array<std::uint8_t, Landscape::cellCount>& heights, std::array<std::uint8_t, Landscape::cellCount>& shades)
{
    std::array<int, 256> count {};
    for (auto h : heights)
        ++count[h];
    int level = 0;
    int sum = 0;
    // Counts cells from the top down. At most 4096 of the 65536 cells lie above the level found,
    // because the count passes 4096 only when the level itself is included.
    for (int n = 254; n >= 1; --n)
    {
        sum += count[static_cast<std::size_t> (n)];
        if (sum > 4096)
        {
            level = n;
            break;
        }
    }
    // Both branches read neighbours, so they need the untouched heights; reading the array being
    // rewritten would compare new heights with old ones.
    const auto h0 = heights;
    for (int i = 0; i < Landscape::cellCount; ++i)
    {
        const auto ui = static_cast<std::size_t> (i);
        const int here = h0[ui];
        if (here > level)
        {
            heights[ui] = static_cast<std::uint8_t> (128 + (here - level) / 2);
            // Hills get shades 0..31, with 16 for level ground, measured against the cell three
            // further on. The plain below uses 65..127, and drawTerrain tells the two apart by
            // these ranges.
            shades[ui] = static_cast<std::uint8_t> (clampInt (here + 16 - h0[static_cast<std::size_t> ((i + 3) & 0xffff)], 0, 31));
        }
        else
        {
            const int row = i >> 8, column = i & 255;
            // The factors of row and column are whole numbers over a period of 256, so the ripple
            // joins up where the field wraps.
            const double ripple = 11.0 * lm::sin (2.0 * pi * (37 * row + 3 * column) / 256.0)
                                  + 5.0 * lm::sin (2.0 * pi * (61 * row - 11 * column) / 256.0);
            const int r = static_cast<int> (std::round (ripple));
            heights[ui] = 128;
            shades[ui] = static_cast<std::uint8_t> (96 + clampInt (r + here - h0[static_cast<std::size_t> ((i + 512) & 0xffff)], -31, 31));
        }
    }
}

constexpr std::array<int, 16> bayer { 0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5 };
// Ordered dithering thresholds from 1/32 to 31/32, repeating every four pixels both ways. Row 0,
// column 1 gives (8 + 0.5) / 16 = 0.53125.
inline double ditherThreshold (int row, int column) { return (bayer[static_cast<std::size_t> ((row & 3) * 4 + (column & 3))] + 0.5) / 16.0; }

// Linear interpolation in a profile with the indices clamped to 0..1023.
inline double sampleRidge (const std::array<float, 1024>& ridge, double c)
{
    const double base = std::floor (c);
    const double frac = c - base;
    // Outside the profile both indices clamp to the same end, so the end value is held.
    // drawMountains depends on this when it looks 24 entries to either side.
    const int i0 = clampInt (static_cast<int> (base), 0, 1023);
    const int i1 = clampInt (static_cast<int> (base) + 1, 0, 1023);
    const double a = ridge[static_cast<std::size_t> (i0)];
    const double b = ridge[static_cast<std::size_t> (i1)];
    return a + (b - a) * frac;
}

// Slice distances of the terrain, far to near.
constexpr std::array<int, 60> sliceDistances = []
{
    // The three loops write 11, 9 and 40 values, exactly the 60 declared. Slices are dense near
    // the camera, where one cell covers many rows. Distance 1 must stay last, since drawTerrain
    // treats it specially.
    std::array<int, 60> d {};
    std::size_t n = 0;
    for (int v = 100; v >= 60; v -= 4)
        d[n++] = v;
    for (int v = 58; v >= 42; v -= 2)
        d[n++] = v;
    for (int v = 40; v >= 1; --v)
        d[n++] = v;
    return d;
}();
} // namespace

// Rounds down to an even number, with 2 as the least: 601 gives 600, and 1 gives 2. An even count
// puts the horizon exactly in the middle.
int Landscape::rowsFor (int wantedRows) { return std::max (2, wantedRows - (wantedRows & 1)); }

// The width follows from the rows alone, not from the component, and is even: 200 rows give 2 *
// 535 = 1070 columns.
int Landscape::columnsFor (int frameRows) { return 2 * roundUp (frameRows * 5.3451 * 0.5); }

// Measures are expressed for 200 rows and scaled by unit. stretch compares the frame's shape with
// the component's, so the planets stay round once the image is fitted to it: a frame of 1070 by
// 200 shown at an aspect of 1.78 gives a stretch of about 3.
void Landscape::setUp (int wantedRows, double componentAspect)
{
    rows = rowsFor (wantedRows);
    columns = columnsFor (rows);
    unit = rows / 200.0;
    aspect = componentAspect;
    stretch = aspect > 0 ? (static_cast<double> (columns) / rows) / aspect : 1.0;
    horizon = rows / 2;
    // Keeping at least one row between the sky and the horizon also keeps the divisor (horizon -
    // j) / unit - 1 in drawSky above zero.
    skyRows = horizon - std::max (1, roundUp (unit));
    groundBand = std::min (roundUp (40.0 * unit), rows - horizon);
    frame.assign (static_cast<std::size_t> (rows) * static_cast<std::size_t> (columns), 0);
    columnTop.assign (static_cast<std::size_t> (columns), 0);
    columnColour.assign (static_cast<std::size_t> (columns), 0);
    columnHighest.assign (static_cast<std::size_t> (columns), 0);
    columnCover.assign (static_cast<std::size_t> (columns), 0);
    // Entry d holds 2^32 / d rounded up, which lets drawTerrain divide by multiplying and
    // shifting: 1000 over 3 rows gives 333. Entry 1 is 2^32 itself and needs 64 bits. A step spans
    // at most rows, from -1 to rows - 1, so the table is long enough.
    stepReciprocal.assign (static_cast<std::size_t> (rows) + 2, 0);
    for (std::size_t d = 1; d < stepReciprocal.size(); ++d)
        stepReciprocal[d] = ((std::uint64_t { 1 } << 32) + d - 1) / d;
}

// The steps depend on their order: shades are taken from the heights before the last smoothing,
// and the ridges and the heights both start from r2.
void Landscape::generate (int seed, int lookStyle)
{
    // A look this renderer does not know is shown as the first one.
    style = lookStyle >= 0 && lookStyle <= 4 ? lookStyle : 0;
    basePalette (palette);
    fillIndex = 80;
    switch (style)
    {
        case 0: paletteStyle0 (palette); break;
        case 1: paletteStyle1 (palette); break;
        case 2: paletteStyle2 (palette); break;
        case 3: paletteMountainStyle (palette, style3Look); break;
        case 4: paletteMountainStyle (palette, style4Look); break;
        default: break;
    }
    fillIndex = 97;

    // The seeds at the middle of the edges are kept by subdivide and force broad light and dark
    // areas, whatever the random numbers.
    clouds.fill (255);
    clouds[cellIndex (0, 0)] = 0;
    clouds[cellIndex (0, 128)] = 254;
    clouds[cellIndex (128, 0)] = 254;
    clouds[cellIndex (128, 128)] = 0;
    // Only the low 15 bits of the seed count, so seeds 32768 apart give the same landscape. r2 is
    // one step further on, fixed before the clouds draw numbers, so the heights don't depend on
    // how many the clouds use: seed 0 gives 11213 and then 16136.
    Lcg rng { (static_cast<std::uint32_t> (seed & 0x7FFF) * 171u + 11213u) % 53125u };
    const std::uint32_t r2 = (rng.r * 171u + 11213u) % 53125u;
    subdivide (clouds, 0, 0, 256, rng);
    // Packs 0..254 into 32 shades and sets the base, giving 64..95, the cloud range of the
    // palette.
    for (auto& v : clouds)
        v = static_cast<std::uint8_t> ((v >> 3) | 64);

    heights.fill (255);
    // One seeded cell is enough: with a size of 256 all four corners wrap onto it.
    heights[0] = 128;
    Lcg heightRng { r2 };
    subdivide (heights, 0, 0, 256, heightRng);
    auto H = [this] (int i) -> int { return heights[static_cast<std::size_t> (i & 0xffff)]; };
    // Smooths in place, in rising order, so the cell 257 back is mostly smoothed already while
    // those ahead are not. Another order or a separate output array would change every landscape.
    for (int i = 0; i < cellCount; ++i)
        heights[static_cast<std::size_t> (i)] = static_cast<std::uint8_t> ((H (i + 514) + H (i - 257) + H (i + 4) + H (i)) >> 2);

    if (style == 2)
    {
        makePlain (heights, shades);
    }
    else
    {
        // Flattens the relief to a quarter around 128: 0 becomes 96 and 254 becomes 159.
        for (auto& h : heights)
            h = static_cast<std::uint8_t> (128 + (static_cast<int> (h) - 128) / 4);
        // A slope shade: 32 for level ground, more where the cell three further on is lower. With
        // the quartered heights the doubling restores some contrast.
        for (int i = 0; i < cellCount; ++i)
            shades[static_cast<std::size_t> (i)] = static_cast<std::uint8_t> (clampInt (2 * H (i) - 2 * H (i + 3) + 32, 0, 63));
    }

    ridgeNear.fill (0.0f);
    ridgeFar.fill (0.0f);
    if (style != 1 && style != 2)
    {
        // Both ridges draw from one generator, so the near one must be made first to keep the same
        // skyline for a seed.
        Lcg ridgeRng { r2 ^ 0x5A5Au };
        ridgeNear = profile (ridgeRng, 0.5, 0.36, 0.4);
        ridgeFar = profile (ridgeRng, 0.52, 0.32, 0.12);
    }

    // A last 2 by 2 average for the heights alone; the shades keep the sharper detail from before
    // it.
    for (int i = 0; i < cellCount; ++i)
        heights[static_cast<std::size_t> (i)] = static_cast<std::uint8_t> ((H (i + 257) + H (i + 256) + H (i + 1) + H (i)) >> 2);
}

// x and y are in sixteenths of a cell. Weighting by sixteenths in both directions gives the ground
// height times 256, to which 6400 adds 25 height units of clearance: level ground at 128 gives
// 32768 + 6400 = 39168. From 0xE700 on the sum would pass 16 bits, so the result is held at
// 0xFFFF.
int Landscape::cameraHeight (int x, int y) const
{
    const int cx = (x >> 4) & 255, cy = (y >> 4) & 255;
    const int fx = x & 15, fy = y & 15;
    auto H = [this] (int row, int column) -> int { return height (row, column); };
    const int top = 16 * H (cy, cx) + (H (cy, cx + 1) - H (cy, cx)) * fx;
    const int bottom = 16 * H (cy + 1, cx) + (H (cy + 1, cx + 1) - H (cy + 1, cx)) * fx;
    const int h = (16 * top + (bottom - top) * fy) & 0xffff;
    return h < 0xE700 ? h + 6400 : 0xFFFF;
}

void Landscape::drawFrame (int x, int y)
{
    if (columns == 0)
        return;
    const int camera = cameraHeight (x, y);

    // Front to back: the terrain, then the sky object above it, then the sky, haze and
    // ground band only where nothing covers them. The frame is the one that drawing back to
    // front gives, with fewer writes.
    drawTerrain (x, y, camera);
    // Turns the last free row into a count: a column whose highest is 40 has rows 0..40 open, so
    // its cover is 41. The mountains lower it further, and the sky and haze draw only rows below
    // the count.
    for (int j = 0; j < columns; ++j)
        columnCover[static_cast<std::size_t> (j)] = columnHighest[static_cast<std::size_t> (j)] + 1;
    if (style != 1 && style != 2)
    {
        // The far range goes first so that the near one overwrites it where they overlap. Both
        // must precede the sky, which relies on the cover they leave.
        drawMountains (ridgeFar, 1.4, 0.0, 0.0, 194);
        drawMountains (ridgeNear, 0.9, 97.0, 61.0, 162);
    }
    drawSky (x, y, camera);
    drawHazeAndGround (camera);
    if (style == 1)
        drawPlanet();
    else if (style == 2)
        drawRingedPlanet();
}

void Landscape::drawHazeAndGround (int camera)
{
    const auto width = static_cast<std::size_t> (columns);
    const int first = std::max (0, skyRows);
    const int end = horizon + groundBand;
    std::uint8_t* const pixels = frame.data();
    const int* const cover = columnCover.data();
    auto groundValue = [this, camera] (int j)
    {
        // Haze gets thinner down the screen. With camera 39168 and unit 1 the row at the horizon
        // gives 19594 / 4 >> 7 = 38, and 36 rows lower it is 3. The highest camera would reach 64,
        // hence the limit of 63.
        return static_cast<std::uint8_t> (std::min (63, (((camera / 2) + 10) / (static_cast<int> (std::floor (j / unit)) + 4)) >> 7));
    };
    // Few rows of each column show: column by column.
    std::array<std::uint8_t, 2048> bandValues;
    // Values beyond the table are computed pixel by pixel with the same function, so a very tall
    // frame still gets correct colours.
    const int band = std::min (groundBand, static_cast<int> (bandValues.size()));
    for (int j = 0; j < band; ++j)
        bandValues[static_cast<std::size_t> (j)] = groundValue (j);
    for (std::size_t c = 0; c < width; ++c)
    {
        const int last = std::min (end, cover[c]);
        std::uint8_t* out = pixels + c + static_cast<std::size_t> (first) * width;
        for (int row = first; row < last; ++row, out += width)
        {
            const int j = row - horizon;
            *out = row < horizon ? fillIndex : (j < band ? bandValues[static_cast<std::size_t> (j)] : groundValue (j));
        }
    }
}

void Landscape::drawSky (int x, int y, int camera)
{
    std::array<std::uint8_t, 256> map;
    for (int i = 0; i < 256; ++i)
        map[static_cast<std::size_t> (i)] = static_cast<std::uint8_t> (i);
    const bool ceiling = style != 1 && style != 2;
    // A higher camera gives a smaller K, which brings the cloud layer closer: camera 39168 gives
    // 16384 + 8191 - 4895 = 19680.
    const std::int64_t K = 0x4000 | (0x1FFF - (((camera - 1) >> 3) & 0x1FFF));
    const std::uint32_t centre = static_cast<std::uint32_t> (static_cast<std::int64_t> (roundUp (columns / 2.0 - 128.0 * unit)));
    for (int j = 0; j < skyRows; ++j)
    {
        if (ceiling)
        {
            // The clouds' 32 shades are halved to 16 and shifted by the row: shades 0..15 at the
            // top of the sky, 16..31 at its lowest row.
            const int lift = roundUp (16.0 * j / std::max (skyRows - 1, 1));
            for (int k = 64; k < 96; ++k)
                map[static_cast<std::size_t> (k)] = static_cast<std::uint8_t> (64 + clampInt (lift + ((k - 64) >> 1), 0, 31));
        }
        // The distance at which this row meets the cloud layer, growing towards the horizon; step
        // is the matching move along the layer for one column.
        const auto g = static_cast<std::int64_t> (std::floor (static_cast<double> (K * 8192) / ((horizon - j) / unit - 1.0)));
        const auto step = static_cast<std::uint32_t> (static_cast<std::int64_t> (std::floor (static_cast<double> (g) / (128.0 * unit))));
        const auto gu = static_cast<std::uint32_t> (g);
        // p holds the cloud row in its top byte, the cloud column in the next and a fraction in
        // the low 16 bits, so p >> 16 is directly a cell index. Overflow wraps the layer round.
        // The view moves one cloud cell for every 128 units of x or y, that is for eight terrain
        // cells.
        const std::uint32_t high = ((static_cast<std::uint32_t> (y & 0xFFFF) * 512u + gu) << 8) & 0xFF000000u;
        const std::uint32_t low = (static_cast<std::uint32_t> (x & 0xFFFF) * 512u - gu) & 0x00FFFFFFu;
        std::uint32_t p = (high | low) - centre * step;
        std::uint8_t* out = frame.data() + static_cast<std::size_t> (j) * static_cast<std::size_t> (columns);
        const std::uint8_t* const cells = clouds.data();
        const int width = columns;
        const int* const cover = columnCover.data();
        for (int c = 0; c < width; ++c)
        {
            if (j < cover[c])
                out[c] = map[cells[p >> 16]];
            // Must advance for covered pixels too, or the clouds after a gap would slide sideways.
            p += step;
        }
    }
}

void Landscape::drawMountains (const std::array<float, 1024>& ridge, double factor, double columnOffset, double rowOffset, int baseColour)
{
    const int lastRow = std::min (rows - 1, horizon + groundBand - 1);
    const double slopeSpan = columns * 48 / 1023.0;
    const double across = 1023.0 / std::max (columns - 1, 1);
    const auto [lowest, highest] = std::minmax_element (heights.begin(), heights.end());
    const auto width = static_cast<std::size_t> (columns);
    for (int j = 0; j < columns; ++j)
    {
        const double c = j * across;
        const double e = rows * sampleRidge (ridge, c);
        if (e < 0.5)
            continue;
        // The rise over 48 profile entries divided by their width in pixels, limited to -1..1. It
        // turns into a tone of -13..13, so flanks rising to the right get higher shades than
        // falling ones.
        const double slope = clampD ((sampleRidge (ridge, c + 24.0) - sampleRidge (ridge, c - 24.0)) * rows / slopeSpan, -1.0, 1.0);
        const int tone = roundUp (13.0 * slope);
        const int firstRow = std::max (0, roundUp (skyRows - e));
        // The range ends where the terrain of this column begins, so ground already drawn is left
        // alone.
        const int endRow = std::min (lastRow, columnHighest[static_cast<std::size_t> (j)]);
        auto& cover = columnCover[static_cast<std::size_t> (j)];
        // Marks the rows taken by the range so that the sky and haze skip them. If the range lies
        // wholly behind the terrain the cover stays as it was and the loops below do nothing.
        cover = std::min (cover, firstRow);
        auto* out = frame.data() + static_cast<std::size_t> (j);

        // Where every height of the field clamps the same way the column is one colour.
        const int low = clampInt (*lowest + tone - 16, 0, 31), high = clampInt (*highest + tone - 16, 0, 31);
        if (low == high)
        {
            const auto value = static_cast<std::uint8_t> (baseColour + low);
            for (int row = firstRow; row <= endRow; ++row)
                out[static_cast<std::size_t> (row) * width] = value;
            continue;
        }
        const double E = j / unit * factor;
        const double eu = 0.6 * E, ev = 0.8 * E;
        for (int row = firstRow; row <= endRow; ++row)
        {
            // The texture position is the screen position turned by an angle with cosine 0.8 and
            // sine 0.6, which keeps its scale. factor sets the grain, and the offsets keep the two
            // ranges from showing the same pattern.
            const double F = (skyRows - row) / unit * factor;
            const int u = roundUp (0.8 * F + eu + columnOffset) & 255;
            const int v = roundUp (ev - 0.6 * F + rowOffset) & 255;
            out[static_cast<std::size_t> (row) * width] = static_cast<std::uint8_t> (baseColour + clampInt (height (v, u) + tone - 16, 0, 31));
        }
    }
}

namespace
{
struct PlanetLight
{
    double kx, ky, kz;
};

// Expresses a fixed light direction in the viewer's axes: sideways, up and, with the sign
// reversed, towards the viewer. The result can be multiplied directly with a point (X, M, Z) on
// the sphere in drawPlanet.
PlanetLight planetLight()
{
    const double deg = pi / 180.0;
    const double ax = lm::sin (27 * deg) * lm::cos (4 * deg), ay = lm::sin (4 * deg), az = -lm::cos (27 * deg) * lm::cos (4 * deg);
    auto normalise = [] (double& x, double& y, double& z)
    {
        const double n = std::sqrt (x * x + y * y + z * z);
        x /= n;
        y /= n;
        z /= n;
    };
    double sx = az, sy = 0.0, sz = -ax;
    normalise (sx, sy, sz);
    double vx = ay * sz - az * sy, vy = az * sx - ax * sz, vz = ax * sy - ay * sx;
    normalise (vx, vy, vz);
    const double lx = lm::sin (-118 * deg) * lm::cos (16 * deg), ly = lm::sin (16 * deg), lz = -lm::cos (-118 * deg) * lm::cos (16 * deg);
    return { sx * lx + sy * ly + sz * lz, vx * lx + vy * ly + vz * lz, -(ax * lx + ay * ly + az * lz) };
}
} // namespace

void Landscape::drawPlanet()
{
    static const PlanetLight light = planetLight();
    // Rx counts in columns and R in rows; dividing each offset by its own radius gives a unit
    // disc.
    const double R = 0.343 * rows, Rx = R * stretch;
    const double cy = horizon - 0.152 * rows, cx = 0.7063 * columns;
    const int firstRow = std::max (0, static_cast<int> (std::floor (cy - R)));
    const int lastRow = std::min (static_cast<int> (std::ceil (cy + R)), skyRows - 1);
    for (int i = firstRow; i <= lastRow; ++i)
    {
        const double M = (cy - i) / R;
        const double w = std::sqrt (std::max (0.0, 1.0 - M * M)) * Rx;
        const int firstColumn = std::max (0, static_cast<int> (std::ceil (cx - w)));
        const int lastColumn = std::min (static_cast<int> (std::floor (cx + w)), columns - 1);
        const double phi = lm::asin (clampD (M, -1.0, 1.0));
        // Latitude is constant along a row, so the band is found once per row. Latitude 0.36 gives
        // (0.1146 + 0.5) * 24 = 14.75, thus band 14. The clamp catches the north pole, which would
        // give 24.
        const int band = clampInt (static_cast<int> ((phi / pi + 0.5) * 24.0), 0, 23);
        // Half the width of the disc at this latitude, kept above zero because X is divided by it
        // to find the longitude.
        const double k = std::max (1e-6, lm::cos (phi));
        const double dphi = phi - 0.36;
        const double spotRow = dphi * dphi / 0.007225;
        auto* out = frame.data() + static_cast<std::size_t> (i) * static_cast<std::size_t> (columns);
        for (int j = firstColumn; j <= lastColumn; ++j)
        {
            if (i > columnHighest[static_cast<std::size_t> (j)])
                continue;
            const double X = (j - cx) / Rx;
            const double Z = std::sqrt (std::max (0.0, 1.0 - X * X - M * M));
            const double d = light.kx * X + light.ky * M + light.kz * Z;
            // The light fades in softly between -0.06 and 0.34, and the Z factor darkens the rim
            // to 0.55.
            const double q = clampD (smoothD (-0.06, 0.34, d) * (0.9 + 0.1 * std::max (0.0, d)) * (0.55 + 0.45 * Z), 0.0, 1.0);
            const double x5 = 5.0 * q;
            int n = static_cast<int> (x5);
            // Dithering between two levels: 2.4 becomes 3 on 6 of every 16 pixels and 2 on the
            // others, so the average comes close to the wanted tone.
            if (x5 - n > ditherThreshold (i, j))
                ++n;
            n = std::min (n, 5);
            bool spot = false;
            if (spotRow < 0.8) // elsewhere the spot's ellipse cannot be reached
            {
                const double lambda = lm::asin (clampD (X / k, -1.0, 1.0));
                const double dl = lambda - 0.35;
                spot = dl * dl / 0.0441 + spotRow < 0.8;
            }
            out[j] = static_cast<std::uint8_t> (spot ? 242 + n : 98 + 6 * band + n);
        }
    }
}

void Landscape::drawRingedPlanet()
{
    static const double tilt = 13.0 * pi / 180.0;
    static const double ct = lm::cos (tilt), st = lm::sin (tilt);
    // The light is turned by the same tilt as U and V below, so both can be compared in the
    // planet's own axes. 0.9953 is the squared length of (0.62, 0.22, 0.75), which makes the
    // division a normalisation.
    static const double lightU = 0.62 * ct - 0.22 * st, lightW = 0.62 * st + 0.22 * ct;
    static const double lightNorm = std::sqrt (0.9953);
    const double R = 0.06951 * rows, Rx = R * stretch;
    const double cy = horizon - 0.15346 * rows, cx = 0.39328 * columns;
    const int firstRow = std::max (0, static_cast<int> (std::floor (cy - 1.1 * R)));
    const int lastRow = std::min (static_cast<int> (std::ceil (cy + 1.1 * R)), skyRows - 1);
    const int firstColumn = std::max (0, static_cast<int> (std::floor (cx - 2.35 * Rx)));
    const int lastColumn = std::min (static_cast<int> (std::ceil (cx + 2.35 * Rx)), columns - 1);
    // The soft rim is 0.07 radii wide plus one pixel row on each side, so it doesn't vanish when
    // the planet is small.
    const double edge = 1.0 / R + 0.07;
    for (int i = firstRow; i <= lastRow; ++i)
    {
        auto* out = frame.data() + static_cast<std::size_t> (i) * static_cast<std::size_t> (columns);
        const double M = (cy - i) / R;
        for (int j = firstColumn; j <= lastColumn; ++j)
        {
            if (i > columnHighest[static_cast<std::size_t> (j)])
                continue;
            const double X = (j - cx) / Rx;
            const double U = X * ct - M * st, V = X * st + M * ct;
            const double t = ditherThreshold (i, j);
            // Outside 1.22..2.27 the ring's density is exactly 0, outside 1 + edge the body's
            // coverage: those pixels skip the rest of the sums.
            const double q = lm::hypot (U, V / 0.075);
            bool ring = false;
            int shade = 0;
            if (q > 1.22 && q < 2.27)
            {
                // Density rises at the inner edge and falls at the outer one; between about 1.90
                // and 2.02 it drops to a fifth, which shows as a gap. Comparing it with the
                // threshold turns density into a share of drawn pixels.
                const double A = smoothD (1.22, 1.30, q) * (1.0 - smoothD (2.18, 2.27, q))
                                 * (1.0 - 0.8 * smoothD (1.90, 1.93, q) * (1.0 - smoothD (1.99, 2.02, q)));
                ring = A > t;
                if (ring)
                    shade = std::min (2, static_cast<int> (1.5 * (1.0 + lm::sin (31.0 * q))));
            }
            // The upper half of the ring is drawn before the body and so passes behind it, and the
            // lower half afterwards passes in front. The two tests must stay on either side of the
            // body.
            if (V > 0 && ring)
                out[j] = static_cast<std::uint8_t> (242 + shade);
            const double W = V / 0.9;
            const double h = lm::hypot (U, W);
            const double coverage = h < 1.0 + edge ? 1.0 - smoothD (1.0 - edge, 1.0 + edge, h) : 0.0;
            if (coverage > t)
            {
                const double z = std::sqrt (std::max (0.0, 1.0 - h * h));
                const double d = (U * lightU + W * lightW + 0.75 * z) / lightNorm;
                const double s = smoothD (-0.15, 0.45, d);
                const double dv = (V + 0.16) / 0.05;
                // Rim darkening, then light, then a narrow stripe round V = -0.16 that takes away
                // up to 60 percent where the light is full.
                const double value = (0.55 + 0.45 * z) * (0.08 + 0.92 * s) * (1.0 - 0.6 * s * lm::exp (-(dv * dv)));
                const double x3 = 3.0 * clampD ((value - 0.044) / 0.956, 0.0, 1.0);
                int n = static_cast<int> (x3);
                // Uses another threshold than the rim test above, so which rim pixels are drawn
                // isn't tied to which get the brighter level.
                if (x3 - n > ditherThreshold (i + 2, j + 2))
                    ++n;
                n = std::min (n, 3);
                const int band = clampInt (static_cast<int> ((W + 1.0) * 0.5 * 12.0), 0, 11);
                out[j] = static_cast<std::uint8_t> (194 + 4 * band + n);
            }
            if (V <= 0 && ring)
                out[j] = static_cast<std::uint8_t> (242 + shade);
        }
    }
}

// Draws the ground slice by slice, far to near. For each column it projects the slice's height to
// a row and fills the rows between the previous slice's row and this one, blending the two
// colours. A nearer slice that rises above the previous one fills nothing itself, but the next one
// starts from its row and overwrites what lay behind.
void Landscape::drawTerrain (int x, int y, int camera)
{
    std::fill (columnTop.begin(), columnTop.end(), noTop);
    std::fill (columnColour.begin(), columnColour.end(), 0);
    std::fill (columnHighest.begin(), columnHighest.end(), noTop);
    std::array<std::uint8_t, 256> fog;
    for (int i = 0; i < 256; ++i)
        fog[static_cast<std::size_t> (i)] = static_cast<std::uint8_t> (i);

    const auto width = static_cast<std::size_t> (columns);
    std::uint8_t* const pixels = frame.data();
    int* const tops = columnTop.data();
    int* const colours = columnColour.data();
    int* const highest = columnHighest.data();
    const std::uint64_t* const reciprocal = stepReciprocal.data();
    const std::uint8_t* const heightCells = heights.data();
    const std::uint8_t* const shadeCells = shades.data();
    for (const int D : sliceDistances)
    {
        if (style == 2)
        {
            // xf grows with distance, from 0.05 at 1 to 0.83 at 100, and both dims the plain and
            // flattens its contrast: shade 96 maps to entry 33 near by and 17 far off. Hill shades
            // don't change with distance.
            const double xf = D / (D + 20.0);
            for (int k = 0; k < 32; ++k)
                fog[static_cast<std::size_t> (k)] = static_cast<std::uint8_t> (193 - k);
            for (int k = 64; k < 128; ++k)
                fog[static_cast<std::size_t> (k)] = static_cast<std::uint8_t> (
                    98 + clampInt (static_cast<int> (std::round (34.0 - 20.0 * xf + (k - 96) * (1.0 - 0.85 * xf))), 0, 63));
        }
        else if (style != 1)
        {
            // Distance raises and narrows the range: close by, shades 0..63 spread over entries 0
            // to about 48, while at 100 they fall between 22 and 53. Style 1 keeps the identity
            // table.
            const double f = 0.35 * D / 100.0;
            for (int j = 0; j < 64; ++j)
                fog[static_cast<std::size_t> (j)] = static_cast<std::uint8_t> (98 + clampInt (roundUp (j * 48 / 63.0 * (1.0 - f) + 63.0 * f), 0, 63));
        }

        // The distance to the slice in sixteenths of a cell. It shrinks from 175 to 160 for D = 10
        // as y runs from 0 to 15; at y = 16 it returns to 175 while mapRow moves on by one, so
        // motion is smooth.
        const int q = 16 * D + (15 - (y & 15));
        std::int64_t g = noTop, hs = 0;
        if (D != 1)
        {
            // g is the row of height zero and hs the rows per unit of height in 16.16 form. With
            // 200 rows, camera 39168 and q = 175, g is 323 and hs is 374, so ground at 128 lies
            // 187 rows higher, at 136. The nearest slice has hs = 0, so its row doesn't depend on
            // the height.
            g = static_cast<std::int64_t> (std::floor (unit * camera / q)) + horizon;
            hs = static_cast<std::int64_t> (std::floor (unit * 65536.0 / q));
        }
        const auto s = static_cast<std::uint32_t> (static_cast<std::int64_t> (std::floor (64.0 * q / unit)));
        // X is a map column with 16 fraction bits and wraps by itself. It starts half the frame to
        // the left, so the camera's x falls in the middle.
        std::uint32_t X = static_cast<std::uint32_t> (x & 0xFFFF) * 4096u - static_cast<std::uint32_t> (columns / 2) * s;
        const int mapRow = ((y >> 4) + D) & 255;
        const int rowBase = mapRow << 8;

        for (std::size_t j = 0; j < width; ++j)
        {
            X += s;
            const int cell = rowBase | static_cast<int> ((X >> 16) & 255u);
            const int next = (cell + 1) & 0xffff;
            const int w = static_cast<int> ((X >> 1) & 0x7FFFu);
            const int hc = heightCells[cell], hn = heightCells[next];
            const int t = 256 * hc + (((hn - hc) * w) >> 7);
            std::int64_t top64 = g - ((hs * t) >> 16);
            // -1 means above the frame, so the next fill can start at row 0; the lower limit keeps
            // writes inside the frame.
            const int top = top64 < 0 ? -1 : static_cast<int> (std::min<std::int64_t> (top64, rows - 1));
            const int fc = fog[shadeCells[cell]], fn = fog[shadeCells[next]];
            // The blended palette index times 256. This works because neighbouring entries of a
            // terrain ramp are neighbouring colours.
            const int colour = (128 * fc + (fn - fc) * (w >> 8)) * 2;

            const int previous = tops[j];
            if (previous < top)
            {
                const int previousColour = colours[j];
                const int difference = previousColour - colour;
                // Division through the reciprocal table, on the magnitude so that both signs round
                // towards zero.
                const auto magnitude = static_cast<int> ((static_cast<std::uint64_t> (difference < 0 ? -difference : difference)
                                                          * reciprocal[top - previous]) >> 32);
                const int delta = difference < 0 ? -magnitude : magnitude;
                int c = previousColour;
                std::uint8_t* out = pixels + j + static_cast<std::size_t> (previous + 1) * width;
                for (int row = previous + 1; row <= top; ++row, out += width)
                {
                    // Stepping before writing brings the last row to this slice's colour: from
                    // index 120 to 100 over 10 rows, the index falls by two per row.
                    c -= delta;
                    *out = static_cast<std::uint8_t> (c >> 8);
                }
            }
            // Stored even when nothing was drawn, since a slice that rises sets the starting row
            // for the next fill.
            tops[j] = top;
            colours[j] = colour;
            highest[j] = std::min (highest[j], top);
        }
    }
}

// Looks each index up in the palette. The image is replaced when its size or format doesn't match,
// so a caller can pass the same one for every frame; before setUp it is left as it is.
void Landscape::copyTo (juce::Image& image) const
{
    if (columns == 0 || rows == 0)
        return;
    if (! image.isValid() || image.getWidth() != columns || image.getHeight() != rows || image.getFormat() != juce::Image::ARGB)
        image = juce::Image (juce::Image::ARGB, columns, rows, false);
    // Created after the image may have been replaced, so that it refers to the pixels actually
    // written.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    const std::uint32_t* const colours = palette.data();
    const int width = columns;
    for (int row = 0; row < rows; ++row)
    {
        const std::uint8_t* in = frame.data() + static_cast<std::size_t> (row) * static_cast<std::size_t> (width);
        auto* out = reinterpret_cast<std::uint32_t*> (data.getLinePointer (row));
        int c = 0;
#if defined(__SSE2__)
        // The image is far larger than the caches and is only read again when painted:
        // streaming stores skip reading each line in before it is overwritten.
        for (; c < width && (reinterpret_cast<std::uintptr_t> (out + c) & 15u) != 0; ++c)
            out[c] = colours[in[c]];
        // The streaming store requires an address divisible by 16, which the loop before this one
        // reaches pixel by pixel.
        for (; c + 4 <= width; c += 4)
        {
            // The arguments go from the highest lane to the lowest, so the pixel at c comes last
            // and lands first in memory.
            const __m128i four = _mm_set_epi32 (static_cast<int> (colours[in[c + 3]]), static_cast<int> (colours[in[c + 2]]),
                                                static_cast<int> (colours[in[c + 1]]), static_cast<int> (colours[in[c]]));
            _mm_stream_si128 (reinterpret_cast<__m128i*> (out + c), four);
        }
#endif
        // Finishes up to three pixels left over from the groups of four, or does the whole row
        // where SSE2 isn't available.
        for (; c < width; ++c)
            out[c] = colours[in[c]];
    }
#if defined(__SSE2__)
    // Streaming stores are weakly ordered. The fence completes them before any later store, such
    // as one telling another thread that the image is ready.
    _mm_sfence();
#endif
}
} // namespace dunmere::brisel
