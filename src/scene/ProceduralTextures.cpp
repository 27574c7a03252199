/*
 * Builds RGBA byte tables on the CPU: a tiling 2-D noise, a tiling 3-D noise and a one-row table
 * of light scattered almost straight back by small spheres. The noises share one scheme: lattice
 * cells are wrapped to a period, hashed with a seed and turned into gradients or points, and the
 * period doubles with the frequency so that each octave still tiles. Results are rounded to bytes,
 * and chosen channels are then rescaled to a common mean and spread. The scattering table sums a
 * series per sphere size and wavelength. The last function builds the three tables on its first
 * call and keeps them.
 */
#include "scene/ProceduralTextures.h"

#include "scene/SceneMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace scene
{
namespace
{
// Each axis has its own multiplier because the terms are joined by XOR, which ignores order: with
// a shared one, cells (1, 2) and (2, 1) would hash alike.
constexpr std::uint32_t primeX = 0x9E3779B1u, primeY = 0x85EBCA77u, primeZ = 0xC2B2AE3Du;
constexpr double twoPi = 6.283185307179586;

// Spreads each input bit over the whole word, since callers take gradients and points straight
// from the low bits. Every step can be undone, so distinct inputs never collide here; 0 stays 0.
std::uint32_t mix (std::uint32_t n)
{
    n ^= n >> 16;
    n *= 0x7feb352du;
    n ^= n >> 15;
    n *= 0x846ca68bu;
    n ^= n >> 16;
    return n;
}

// The positive remainder of c by the period.
std::uint32_t wrap (std::int64_t c, std::int64_t period)
{
    std::int64_t r = c % period;
    // The % operator keeps the sign of c, so cell -1 with period 4 gives -1 and becomes 3, the
    // same cell as the one before the next tile. The period must be positive.
    if (r < 0)
        r += period;
    return static_cast<std::uint32_t> (r);
}

// Runs from 0 to 1 with zero first and second derivatives at both ends, so neighbouring cells join
// without a visible crease; fade (0.5) is 0.5.
double fade (double t) { return t * t * t * (t * (6 * t - 15) + 10); }
double lerp (double a, double b, double k) { return a + (b - a) * k; }
double roundHalfUp (double v) { return std::floor (v + 0.5); }

// Clamping comes before the cast, because converting an out-of-range double to a byte is
// undefined.
std::uint8_t clampByte (double v) { return static_cast<std::uint8_t> (std::clamp (roundHalfUp (v), 0.0, 255.0)); }
// Maps -1..1 to 0..255, with values beyond that range clamped; 0 gives 127.5, which rounds up to
// 128.
std::uint8_t encode (double n) { return clampByte ((0.5 * n + 0.5) * 255); }

// The 1024 gradient directions of the 2-D noise, made once with the scene's own sine and cosine.
struct DirectionTable
{
    double c[1024], s[1024];
    DirectionTable()
    {
        for (int i = 0; i < 1024; ++i)
        {
            const double angle = static_cast<double> (i) * twoPi / 1024;
            c[i] = smath::cos (angle);
            s[i] = smath::sin (angle);
        }
    }
};

// The table is built on the first call, and the language makes that initialisation safe when
// several threads arrive at once.
const DirectionTable& directions()
{
    static const DirectionTable table;
    return table;
}

// 0.5^(o + 1), exactly.
double octaveAmplitude (int o) { return std::ldexp (1.0, -(o + 1)); }

double byteOf (std::uint32_t h, int i) { return static_cast<double> ((h >> (8 * i)) & 0xffu); }

// The hashed lattice terms of n consecutive cells from c along one axis.
template <int n>
void axisTerms (std::int64_t c, std::int64_t period, std::uint32_t prime, std::uint32_t (&out)[n])
{
    for (int i = 0; i < n; ++i)
        out[i] = wrap (c + i, period) * prime;
}
} // namespace

// Sums octaves of gradient noise and divides by the total amplitude, so the octave count changes
// the detail but not the overall scale. The result repeats every `period` units in x and y. With
// no octaves it returns 0.
double gradientNoise2 (double x, double y, int octaves, int period, std::uint32_t seed)
{
    const DirectionTable& dir = directions();
    double sum = 0, total = 0;
    for (int o = 0; o < octaves; ++o)
    {
        const double f = static_cast<double> (1 << o), a = octaveAmplitude (o);
        // The period in cells grows with the frequency. With period 4, octave 1 puts x = 0 in cell
        // 0 and x = 4 in cell 8, which wraps at 8 back to cell 0, so the edges match.
        const std::int64_t p = static_cast<std::int64_t> (period) << o;
        const double px = f * x, py = f * y;
        const double flx = std::floor (px), fly = std::floor (py);
        const auto cx = static_cast<std::int64_t> (flx), cy = static_cast<std::int64_t> (fly);
        const double fx = px - flx, fy = py - fly, u = fade (fx), v = fade (fy);
        // The seed moves with the octave; otherwise cell (0, 0), for one, would pick the same
        // gradient in each octave.
        const std::uint32_t octaveSeed = seed + 131u * static_cast<std::uint32_t> (o);
        std::uint32_t tx[2], ty[2];
        axisTerms (cx, p, primeX, tx);
        axisTerms (cy, p, primeY, ty);
        double c[2][2];
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
            {
                const std::uint32_t h = mix (ty[j] ^ tx[k] ^ octaveSeed);
                // The mask must match the 1024 entries of the direction table.
                const std::uint32_t i = h & 0x3ffu;
                // The gradient's dot product with the offset from corner (k, j); it is 0 at the
                // corner itself.
                c[j][k] = dir.c[i] * (fx - k) + dir.s[i] * (fy - j);
            }
        const double value = lerp (lerp (c[0][0], c[0][1], u), lerp (c[1][0], c[1][1], u), v);
        sum += 1.4 * a * value;
        total += a;
    }
    return total > 0 ? sum / total : 0;
}

double gradientNoise3 (double x, double y, double z, int period, std::uint32_t seed)
{
    const double flx = std::floor (x), fly = std::floor (y), flz = std::floor (z);
    const auto cx = static_cast<std::int64_t> (flx), cy = static_cast<std::int64_t> (fly), cz = static_cast<std::int64_t> (flz);
    const double fx = x - flx, fy = y - fly, fz = z - flz;
    const double u = fade (fx), v = fade (fy), w = fade (fz);
    std::uint32_t tx[2], ty[2], tz[2];
    axisTerms (cx, period, primeX, tx);
    axisTerms (cy, period, primeY, ty);
    axisTerms (cz, period, primeZ, tz);
    double c[2][2][2];
    for (int l = 0; l < 2; ++l)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
            {
                // Unlike the 2-D noise, the gradient comes directly from three hash bytes, each
                // mapped from 0..255 to -1..1, so its length varies from corner to corner.
                const std::uint32_t h = mix (tx[k] ^ ty[j] ^ tz[l] ^ seed);
                const double gx = (byteOf (h, 0) - 127.5) / 127.5, gy = (byteOf (h, 1) - 127.5) / 127.5,
                             gz = (byteOf (h, 2) - 127.5) / 127.5;
                c[l][j][k] = gx * (fx - k) + gy * (fy - j) + gz * (fz - l);
            }
    const double lo = lerp (lerp (c[0][0][0], c[0][0][1], u), lerp (c[0][1][0], c[0][1][1], u), v);
    const double hi = lerp (lerp (c[1][0][0], c[1][0][1], u), lerp (c[1][1][0], c[1][1][1], u), v);
    return 1.1 * lerp (lo, hi, w);
}

double fractalNoise3 (double x, double y, double z, int octaves, int period, std::uint32_t seed)
{
    double sum = 0, total = 0;
    for (int o = 0; o < octaves; ++o)
    {
        const double f = static_cast<double> (1 << o), a = octaveAmplitude (o);
        sum += a * gradientNoise3 (f * x, f * y, f * z, period << o, seed + 131u * static_cast<std::uint32_t> (o));
        total += a;
    }
    return total > 0 ? sum / total : 0;
}

// Puts one hashed point in each cell and returns 1 at a point, falling linearly to 0 at distance 1
// or more. Searching 27 cells is enough: a point two cells away is at least 1 from the sample and
// could only give 0.
double cellNoise3 (double x, double y, double z, int period, std::uint32_t seed)
{
    const double flx = std::floor (x), fly = std::floor (y), flz = std::floor (z);
    const auto bx = static_cast<std::int64_t> (flx), by = static_cast<std::int64_t> (fly), bz = static_cast<std::int64_t> (flz);
    std::uint32_t tx[3], ty[3], tz[3];
    axisTerms (bx - 1, period, primeX, tx);
    axisTerms (by - 1, period, primeY, ty);
    axisTerms (bz - 1, period, primeZ, tz);
    // Any start above 3 works, as the sample's own cell holds a point at most 1 away along each
    // axis.
    double best = 9;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const std::int64_t cx = bx + dx, cy = by + dy, cz = bz + dz;
                const std::uint32_t h = mix (tx[dx + 1] ^ ty[dy + 1] ^ tz[dz + 1] ^ seed);
                // The unwrapped cell gives the position while the wrapped one gives the hash, so
                // distances stay right across the tile's edge.
                const double ex = static_cast<double> (cx) + byteOf (h, 0) / 255 - x;
                const double ey = static_cast<double> (cy) + byteOf (h, 1) / 255 - y;
                const double ez = static_cast<double> (cz) + byteOf (h, 2) / 255 - z;
                best = std::min (best, ex * ex + ey * ey + ez * ez);
            }
    return 1 - std::min (std::sqrt (best), 1.0);
}

// Shifts and scales each listed channel in place to mean 127.5 and standard deviation spread *
// 255, before clamping. With spread 0.2, mean 100 and deviation 25.5 the gain is 2, so byte 110
// becomes 147.5 and is stored as 148. Channel numbers must be 0 to 3.
void normaliseChannels (std::vector<std::uint8_t>& rgba, std::initializer_list<int> channels, double spread)
{
    const std::size_t texels = rgba.size() / 4;
    if (texels == 0)
        return;
    for (const int ch : channels)
    {
        double sum = 0, squares = 0;
        for (std::size_t i = 0; i < texels; ++i)
        {
            const double v = rgba[4 * i + static_cast<std::size_t> (ch)];
            sum += v;
            squares += v * v;
        }
        const double mean = sum / static_cast<double> (texels);
        const double variance = squares / static_cast<double> (texels) - mean * mean;
        // The floor covers a flat channel, whose variance is 0 and would divide by zero below; all
        // its bytes become 128.
        const double sigma = std::sqrt (std::max (variance, 1e-6));
        const double gain = spread * 255 / sigma;
        for (std::size_t i = 0; i < texels; ++i)
        {
            auto& b = rgba[4 * i + static_cast<std::size_t> (ch)];
            b = clampByte (gain * (static_cast<double> (b) - mean) + 127.5);
        }
    }
}

TextureBytes noiseTexture2 (int n)
{
    TextureBytes t;
    t.size = n;
    t.bytes.resize (static_cast<std::size_t> (n) * static_cast<std::size_t> (n) * 4);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            // u and v span 4 units over the image, so each period below must be 4 times the factor
            // on u: 4, 8 and 16. A constant shift, as in the second channel, keeps the tiling.
            const double u = 4.0 * j / n, v = 4.0 * i / n;
            auto* px = &t.bytes[4 * (static_cast<std::size_t> (i) * static_cast<std::size_t> (n) + static_cast<std::size_t> (j))];
            px[0] = encode (gradientNoise2 (u, v, 5, 4, 2119851037u));
            px[1] = encode (gradientNoise2 (u + 1.7, v + 0.3, 5, 4, 2138642810u));
            // Taking 1 minus the absolute value makes bright ridges where the noise crosses zero.
            // This channel is left out of the normalising below and keeps its full 255 peaks.
            px[2] = clampByte ((1 - 2.2 * std::abs (gradientNoise2 (2 * u, 2 * v, 4, 8, 2034179900u))) * 255);
            px[3] = encode (gradientNoise2 (4 * u, 4 * v, 4, 16, 2129760754u));
        }
    normaliseChannels (t.bytes, { 0, 1, 3 }, 0.2);
    return t;
}

TextureBytes noiseTexture3 (int n)
{
    TextureBytes t;
    t.size = n;
    const auto side = static_cast<std::size_t> (n);
    t.bytes.resize (side * side * side * 4);
    for (int b = 0; b < n; ++b)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
            {
                // Each coordinate spans 3 units, and the periods follow: 4 * x needs 12, 2 * x
                // needs 6, and 8 * x / 3 needs 8. Changing a factor without its period opens a
                // seam.
                const double x = 3.0 * j / n, y = 3.0 * i / n, z = 3.0 * b / n;
                auto* px = &t.bytes[4 * (side * (side * static_cast<std::size_t> (b) + static_cast<std::size_t> (i)) + static_cast<std::size_t> (j))];
                px[0] = encode (fractalNoise3 (x, y, z, 3, 3, 2119851052u));
                const double cells = 0.4 * cellNoise3 (4 * x, 4 * y, 4 * z, 12, 2119851083u)
                                     + 0.6 * cellNoise3 (2 * x, 2 * y, 2 * z, 6, 2119851080u);
                const double billow = 0.5 * fractalNoise3 (2 * x, 2 * y, 2 * z, 2, 6, 2119851114u) + 0.5;
                px[1] = clampByte ((0.7 * cells + 0.3 * billow) * 255);
                px[2] = encode (fractalNoise3 (8 * x / 3, 8 * y / 3, 8 * z / 3, 3, 8, 2119851140u));
                px[3] = encode (gradientNoise3 (x, y, z, 3, 2119851174u));
            }
    normaliseChannels (t.bytes, { 0, 1, 2, 3 }, 0.2);
    return t;
}

// Complex division written out: the library's (and each compiler's runtime's) own may scale
// differently, and the table must come out the same everywhere.
std::complex<double> divide (std::complex<double> p, std::complex<double> q)
{
    const double a = p.real(), b = p.imag(), c = q.real(), d = q.imag();
    const double den = c * c + d * d;
    return { (a * c + b * d) / den, (b * c - a * d) / den };
}

// Mie series for a sphere of size parameter x (circumference over wavelength) and real refractive
// index m, giving the unpolarised intensity at each angle in radians. A non-positive x gives
// zeros; m must not be 0.
std::vector<double> mieIntensity (double x, double m, const std::vector<double>& angles)
{
    using Complex = std::complex<double>;
    std::vector<double> out (angles.size(), 0.0);
    if (! (x > 0) || angles.empty())
        return out;

    // The number of terms grows with the sphere: x = 10 gives 20.7, so 21 terms.
    const int nStop = static_cast<int> (roundHalfUp (x + 4.05 * std::cbrt (x) + 2));
    const double mx = m * x;
    const int nMx = static_cast<int> (roundHalfUp (std::max (static_cast<double> (nStop), std::abs (mx)) + 15));
    std::vector<double> d (static_cast<std::size_t> (nMx) + 1, 0.0);
    // The logarithmic derivative is computed downwards because the upward recurrence can magnify
    // rounding errors. It starts from 0 at least 15 orders above the last one used, and the error
    // of that guess dies out on the way down.
    for (int n = nMx; n >= 1; --n)
    {
        const double k = n / mx;
        d[static_cast<std::size_t> (n - 1)] = k - 1 / (d[static_cast<std::size_t> (n)] + k);
    }

    std::vector<Complex> a (static_cast<std::size_t> (nStop) + 1), b (static_cast<std::size_t> (nStop) + 1);
    // Orders -1 and 0 of the Riccati-Bessel functions, from which the loop climbs one order at a
    // time.
    double psi0 = smath::cos (x), psi1 = smath::sin (x), chi0 = -smath::sin (x), chi1 = smath::cos (x);
    Complex xi1 (psi1, -chi1);
    for (int n = 1; n <= nStop; ++n)
    {
        const double psi = (2.0 * n - 1) * psi1 / x - psi0;
        const double chi = (2.0 * n - 1) * chi1 / x - chi0;
        const Complex xi (psi, -chi);
        const double dn = d[static_cast<std::size_t> (n)];
        const double ta = dn / m + n / x, tb = m * dn + n / x;
        a[static_cast<std::size_t> (n)] = divide (Complex (ta * psi - psi1), ta * xi - xi1);
        b[static_cast<std::size_t> (n)] = divide (Complex (tb * psi - psi1), tb * xi - xi1);
        // The older value must be replaced first, or both would hold the new order.
        psi0 = psi1;
        psi1 = psi;
        chi0 = chi1;
        chi1 = chi;
        xi1 = Complex (psi1, -chi1);
    }

    for (std::size_t k = 0; k < angles.size(); ++k)
    {
        const double mu = smath::cos (angles[k]);
        // The angular functions start from orders 0 and 1 and climb with the sum, reusing the
        // coefficients found above for each angle.
        double pi0 = 0, pi1 = 1;
        Complex s1, s2;
        for (int n = 1; n <= nStop; ++n)
        {
            const double pi = pi1;
            const double tau = n * mu * pi - (n + 1) * pi0;
            const double fn = (2.0 * n + 1) / (static_cast<double> (n) * (n + 1));
            const auto& an = a[static_cast<std::size_t> (n)];
            const auto& bn = b[static_cast<std::size_t> (n)];
            s1 += fn * (an * pi + bn * tau);
            s2 += fn * (an * tau + bn * pi);
            pi1 = ((2.0 * n + 1) * mu * pi - (n + 1) * pi0) / n;
            pi0 = pi;
        }
        out[k] = (std::norm (s1) + std::norm (s2)) / 2;
    }
    return out;
}

// Holds a single row of n texels, running from exactly backwards (180 degrees) at texel 0 to 140
// degrees at the last. Fewer than 2 texels stay zero, as the angle step divides by n - 1.
TextureBytes gloryTable (int n)
{
    TextureBytes t;
    t.size = n;
    t.bytes.assign (static_cast<std::size_t> (std::max (n, 0)) * 4, 0);
    if (n < 2)
        return t;

    const double pi = 3.141592653589793;
    std::vector<double> angles (static_cast<std::size_t> (n));
    for (int k = 0; k < n; ++k)
        angles[static_cast<std::size_t> (k)] = pi - (static_cast<double> (k) / (n - 1)) * (40 * pi / 180);

    const double wavelengths[3] = { 0.65, 0.55, 0.45 };
    std::vector<double> v[3];
    for (int c = 0; c < 3; ++c)
    {
        std::vector<double> sum (static_cast<std::size_t> (n), 0.0);
        double r = 0.6;
        // The integer counter fixes the count at 140 radii, 0.60 to about 1.99, whatever rounding
        // builds up in r.
        for (int step = 0; step < 140; ++step, r += 0.01)
        {
            const double x = twoPi * r / wavelengths[c];
            // A gamma-shaped size distribution, largest near r = 11.2857 / 11.9048, about 0.95.
            const double weight = smath::exp (-r * 11.904761904761903) * std::pow (r, 11.285714285714285);
            const auto intensity = mieIntensity (x, 1.45, angles);
            // As r / x is the wavelength over two pi, r * r / (x * x) is the same for every radius
            // of a channel and cancels in the scaling below.
            for (std::size_t k = 0; k < sum.size(); ++k)
                sum[k] += weight * intensity[k] * r * r / (x * x);
        }
        const double top = *std::max_element (sum.begin(), sum.end()), end = sum.back();
        v[c].resize (sum.size());
        // Each channel is scaled on its own, so its peak becomes 1 and its last texel 0, letting
        // the table fade out at its edge. Dips below the end value are cut to 0, and a curve that
        // never rises above it gives zeros.
        for (std::size_t k = 0; k < sum.size(); ++k)
            v[c][k] = top > end ? std::max ((sum[k] - end) / (top - end), 0.0) : 0.0;
    }
    for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
    {
        auto* px = &t.bytes[4 * k];
        for (int c = 0; c < 3; ++c)
            px[c] = clampByte (255 * v[c][k]);
        px[3] = clampByte (255 * (v[0][k] + v[1][k] + v[2][k]) / 3);
    }
    return t;
}

// The first call does all the work and later ones return the same object, so the reference stays
// valid until static objects are destroyed at exit.
const StaticTextureBytes& staticTextureBytes()
{
    static const StaticTextureBytes bytes { noiseTexture2 (256), noiseTexture3 (40), gloryTable (64) };
    return bytes;
}
} // namespace scene
