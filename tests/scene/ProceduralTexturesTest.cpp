#include "scene/ProceduralTextures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>

namespace
{
using namespace scene;

double channelMean (const TextureBytes& t, int channel)
{
    double sum = 0;
    const std::size_t texels = t.bytes.size() / 4;
    for (std::size_t i = 0; i < texels; ++i)
        sum += t.bytes[4 * i + static_cast<std::size_t> (channel)];
    return sum / static_cast<double> (texels);
}

TEST (ProceduralTextures, NoiseTexture2IsRepeatableAndTilesSeamlessly)
{
    const auto a = noiseTexture2 (256);
    const auto b = noiseTexture2 (256);
    ASSERT_EQ (a.size, 256);
    ASSERT_EQ (a.bytes.size(), 256u * 256u * 4u);
    EXPECT_EQ (a.bytes, b.bytes);

    // The noise itself repeats exactly over its period, in both directions.
    for (int i = 0; i < 16; ++i)
    {
        const double x = 0.37 * i, y = 0.23 * i + 0.1;
        EXPECT_NEAR (gradientNoise2 (x, y, 5, 4, 2119851037u), gradientNoise2 (x + 4, y, 5, 4, 2119851037u), 1e-9);
        EXPECT_NEAR (gradientNoise2 (x, y, 5, 4, 2119851037u), gradientNoise2 (x, y + 4, 5, 4, 2119851037u), 1e-9);
        EXPECT_NEAR (fractalNoise3 (x, y, 0.5, 3, 3, 2119851052u), fractalNoise3 (x + 3, y, 3.5, 3, 3, 2119851052u), 1e-9);
        EXPECT_NEAR (cellNoise3 (x, y, 0.5, 6, 77u), cellNoise3 (x, y + 6, 0.5, 6, 77u), 1e-9);
    }

    // Across the texture's wrap-around edges neighbours differ no more than inside it.
    const int n = a.size;
    auto at = [&] (int row, int col, int ch) { return static_cast<int> (a.bytes[static_cast<std::size_t> (4 * (row * n + col) + ch)]); };
    for (int ch = 0; ch < 4; ++ch)
    {
        double inside = 0, seamX = 0, seamY = 0;
        for (int i = 0; i < n; ++i)
        {
            inside += std::abs (at (i, n / 2, ch) - at (i, n / 2 - 1, ch));
            seamX += std::abs (at (i, 0, ch) - at (i, n - 1, ch));
            seamY += std::abs (at (0, i, ch) - at (n - 1, i, ch));
        }
        EXPECT_LE (seamX, 1.5 * inside + n) << "channel " << ch;
        EXPECT_LE (seamY, 1.5 * inside + n) << "channel " << ch;
    }
}

TEST (ProceduralTextures, NormalisedChannelsCentreOnMidGrey)
{
    const auto t2 = noiseTexture2 (256);
    for (const int ch : { 0, 1, 3 })
        EXPECT_NEAR (channelMean (t2, ch), 127.5, 1.0) << "2-D channel " << ch;
    const auto t3 = noiseTexture3 (40);
    ASSERT_EQ (t3.bytes.size(), 40u * 40u * 40u * 4u);
    for (const int ch : { 0, 1, 2, 3 })
        EXPECT_NEAR (channelMean (t3, ch), 127.5, 1.0) << "3-D channel " << ch;

    // A flat channel has no spread to scale: it lands on the middle.
    std::vector<std::uint8_t> flat (4 * 64, 0);
    for (std::size_t i = 0; i < 64; ++i)
        flat[4 * i + 2] = 200;
    normaliseChannels (flat, { 2 }, 0.2);
    for (std::size_t i = 0; i < 64; ++i)
    {
        EXPECT_TRUE (flat[4 * i + 2] == 127 || flat[4 * i + 2] == 128);
        EXPECT_EQ (flat[4 * i], 0); // channels not listed stay
    }
}

TEST (ProceduralTextures, CellNoiseIsOneAtFeaturePointsAndWithinRange)
{
    // The feature point of cell (2, 1, 3) in a period of 6: the mixer of the wrapped corner.
    auto mix = [] (std::uint32_t n) {
        n ^= n >> 16;
        n *= 0x7feb352du;
        n ^= n >> 15;
        n *= 0x846ca68bu;
        n ^= n >> 16;
        return n;
    };
    const std::uint32_t seed = 2119851080u;
    const std::uint32_t h = mix ((2u * 0x9E3779B1u) ^ (1u * 0x85EBCA77u) ^ (3u * 0xC2B2AE3Du) ^ seed);
    const double fx = 2 + (h & 0xff) / 255.0, fy = 1 + ((h >> 8) & 0xff) / 255.0, fz = 3 + ((h >> 16) & 0xff) / 255.0;
    EXPECT_DOUBLE_EQ (cellNoise3 (fx, fy, fz, 6, seed), 1.0);
    EXPECT_DOUBLE_EQ (cellNoise3 (fx + 6, fy - 6, fz + 12, 6, seed), 1.0); // the same point a period away

    for (int i = 0; i < 200; ++i)
    {
        const double v = cellNoise3 (0.173 * i, 0.311 * i, 0.057 * i, 12, 5u);
        EXPECT_GE (v, 0.0);
        EXPECT_LE (v, 1.0);
    }
}

TEST (ProceduralTextures, GloryTableFadesToBlackAtItsEdgeAndPeaksInEveryColour)
{
    const auto g = gloryTable (64);
    ASSERT_EQ (g.size, 64);
    ASSERT_EQ (g.bytes.size(), 256u);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ (g.bytes[63 * 4 + static_cast<std::size_t> (c)], 0) << "channel " << c;
    for (int c = 0; c < 3; ++c)
    {
        int top = 0;
        for (int k = 0; k < 64; ++k)
            top = std::max (top, static_cast<int> (g.bytes[static_cast<std::size_t> (4 * k + c)]));
        EXPECT_EQ (top, 255) << "channel " << c;
    }
    // The rings sit at different angles per colour: red and blue differ somewhere.
    int differ = 0;
    for (int k = 0; k < 64; ++k)
        differ = std::max (differ, std::abs (g.bytes[static_cast<std::size_t> (4 * k)] - g.bytes[static_cast<std::size_t> (4 * k + 2)]));
    EXPECT_GT (differ, 40);
    EXPECT_EQ (g.bytes, gloryTable (64).bytes);
}

TEST (ProceduralTextures, MieSeriesMeetsTheSmallSphereLimit)
{
    // For a sphere much smaller than the wavelength, S1 = S2 = x^3 (m^2 - 1)/(m^2 + 2) forward,
    // and the unpolarised intensity falls to half at 90 degrees.
    const double x = 0.01, m = 1.45, pi = 3.141592653589793;
    const auto intensity = mieIntensity (x, m, { 0.0, pi / 2, pi });
    const double k = (m * m - 1) / (m * m + 2);
    EXPECT_NEAR (intensity[0] / (std::pow (x, 6) * k * k), 1.0, 1e-3);
    EXPECT_NEAR (intensity[1] / intensity[0], 0.5, 1e-3);
    EXPECT_NEAR (intensity[2] / intensity[0], 1.0, 1e-3);

    // A droplet of a few wavelengths scatters far more forward than back.
    const auto big = mieIntensity (15.0, m, { 0.0, pi });
    EXPECT_GT (big[0], 100 * big[1]);
}

TEST (ProceduralTextures, StaticTexturesAreMadeOncePerProcessWithTheSameBytesEverywhere)
{
    const auto& a = staticTextureBytes();
    const auto& b = staticTextureBytes();
    EXPECT_EQ (&a, &b);
    EXPECT_EQ (a.noise2.size, 256);
    EXPECT_EQ (a.noise3.size, 40);
    EXPECT_EQ (a.glory.size, 64);

    // Pinned: a build with other optimisations or another instruction set must not change a byte.
    auto fnv = [] (const std::vector<std::uint8_t>& bytes) {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (const auto c : bytes)
            h = (h ^ c) * 0x100000001b3ull;
        return h;
    };
    EXPECT_EQ (fnv (a.noise2.bytes), 0x87f728733ff6b329ull);
    EXPECT_EQ (fnv (a.noise3.bytes), 0xb45a911597a728eeull);
    EXPECT_EQ (fnv (a.glory.bytes), 0x6eda232581e1205aull);
}
} // namespace
