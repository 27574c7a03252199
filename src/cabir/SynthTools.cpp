/*
 * Builds filter responses from a power-of-two transform, a conversion from magnitudes to a
 * minimum-phase spectrum that runs that transform back and forth, and biquad coefficients with
 * their complex response at one frequency. The functions share no state between calls and report
 * no errors: fft leaves an unsuitable length as it was, and designBiquad gives the identity for an
 * unknown name.
 */
#include "cabir/SynthTools.h"

#include <algorithm>
#include <cmath>

namespace cabir::synth
{
namespace
{
constexpr double pi = 3.14159265358979323846;
}

void fft (Spectrum& x, bool inverse)
{
    const size_t n = x.size();
    if (n < 2 || (n & (n - 1)) != 0)
        return; // only powers of two are transformed

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        // j counts in bit-reversed order, adding one at the top bit and carrying downwards. For n
        // = 8, i = 1 gives j = 4 and the two swap; at i = 4, j is 1, and the i < j test keeps the
        // pair from being swapped back.
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }

    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = (inverse ? 2.0 : -2.0) * pi / static_cast<double> (len);
        const std::complex<double> w (std::cos (angle), std::sin (angle));
        const size_t half = len / 2;
        for (size_t start = 0; start < n; start += len)
        {
            std::complex<double> tw (1.0, 0.0);
            for (size_t k = 0; k < half; ++k)
            {
                const auto u = x[start + k];
                const auto t = x[start + k + half] * tw;
                x[start + k] = u + t;
                x[start + k + half] = u - t;
                tw *= w;
            }
        }
    }

    if (inverse)
    {
        const double scale = 1.0 / static_cast<double> (n);
        for (auto& v : x)
            v *= scale;
    }
}

Spectrum minimumPhase (const std::vector<double>& magnitude, size_t n)
{
    Spectrum c (n);
    for (size_t i = 0; i < n; ++i)
    {
        const size_t bin = i <= n / 2 ? i : n - i;
        const double m = bin < magnitude.size() ? magnitude[bin] : 0.0;
        // The floor keeps the logarithm finite for bins that are zero or absent from the
        // magnitudes.
        c[i] = std::log (std::max (m, 1e-9));
    }
    fft (c, true);
    // Doubling the positive-time half of the cepstrum and clearing the negative half makes it
    // causal, which gives minimum phase after the exponential. Bins 0 and n/2 are their own
    // mirrors and stay as they are: for n = 8, bins 1 to 3 double and 5 to 7 clear.
    if (n > 3)
        for (size_t i = 1; i < n / 2; ++i)
        {
            c[i] *= 2.0;
            c[n - i] = 0.0;
        }
    fft (c, false);
    for (auto& v : c)
        v = std::exp (v);
    return c;
}

Biquad designBiquad (std::string_view type, double f, double Q, double gainDb, double sampleRate)
{
    // Dividing by 40 makes A the square root of the linear gain. A peak at its centre has the gain
    // (alpha * A) / (alpha / A), which is A squared, so 12 dB gives A near 2 and a gain near 4.
    const double A = std::pow (10.0, gainDb / 40);
    const double w0 = 2 * pi * f / sampleRate;
    const double cw = std::cos (w0);
    const double alpha = std::sin (w0) / (2 * Q);

    double b0, b1, b2, a0, a1, a2;
    if (type == "hp" || type == "lp")
    {
        const double k = type == "hp" ? 1 + cw : 1 - cw;
        b0 = k / 2;
        b1 = type == "hp" ? -k : k;
        b2 = k / 2;
        a0 = 1 + alpha;
        a1 = -2 * cw;
        a2 = 1 - alpha;
    }
    else if (type == "peak")
    {
        b0 = 1 + alpha * A;
        b1 = -2 * cw;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * cw;
        a2 = 1 - alpha / A;
    }
    else if (type == "lowshelf" || type == "highshelf")
    {
        const double r = 2 * std::sqrt (A) * alpha;
        const double sign = type == "lowshelf" ? 1.0 : -1.0; // flips the cos terms
        b0 = A * ((A + 1) - sign * (A - 1) * cw + r);
        b1 = sign * 2 * A * ((A - 1) - sign * (A + 1) * cw);
        b2 = A * ((A + 1) - sign * (A - 1) * cw - r);
        a0 = (A + 1) + sign * (A - 1) * cw + r;
        a1 = -sign * 2 * ((A - 1) + sign * (A + 1) * cw);
        a2 = (A + 1) + sign * (A - 1) * cw - r;
    }
    else
        return {};

    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

std::complex<double> biquadResponse (const Biquad& b, double f, double sampleRate)
{
    const double w = 2 * pi * f / sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (b.b0 + b.b1 * z1 + b.b2 * z2) / (1.0 + b.a1 * z1 + b.a2 * z2);
}

} // namespace cabir::synth
