#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// The noise and glory textures the sky shader samples, computed on the CPU. Every function
// is pure: the same arguments give the same bytes on every machine.
namespace scene
{
struct TextureBytes
{
    int size = 0; // texels along each side (the glory table: its length)
    std::vector<std::uint8_t> bytes; // RGBA8
};

// Fractal 2-D gradient noise that tiles with the period (in lattice cells of the first octave).
double gradientNoise2 (double x, double y, int octaves, int period, std::uint32_t seed);
// One octave of tiling 3-D gradient noise.
double gradientNoise3 (double x, double y, double z, int period, std::uint32_t seed);
double fractalNoise3 (double x, double y, double z, int octaves, int period, std::uint32_t seed);
// Tiling cellular noise: 1 at a feature point, 0 a unit or more away from the nearest one.
double cellNoise3 (double x, double y, double z, int period, std::uint32_t seed);

// Rescales the listed channels (0..3) of an RGBA8 buffer to mean 127.5 and the given spread.
void normaliseChannels (std::vector<std::uint8_t>& rgba, std::initializer_list<int> channels, double spread);

TextureBytes noiseTexture2 (int size); // size x size, row-major
TextureBytes noiseTexture3 (int size); // size^3, slice-major
TextureBytes gloryTable (int size); // one row, backscatter 180 down to 140 degrees

// Mie scattering of a non-absorbing sphere: the unpolarised intensity (|S1|^2 + |S2|^2) / 2 at
// each scattering angle (radians) for the size parameter x and the real refractive index m.
std::vector<double> mieIntensity (double x, double m, const std::vector<double>& angles);

// The renderer's three textures (256, 40, 64), computed once per process on first use.
struct StaticTextureBytes
{
    TextureBytes noise2, noise3, glory;
};
const StaticTextureBytes& staticTextureBytes();
} // namespace scene
