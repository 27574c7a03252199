/*
 * Turns a filter type, frequency, Q and gain into coefficients for the per-sample tick(), and
 * maintains the integrator states it leaves behind. Each response is a weighted sum of the input,
 * the band-pass output and the low-pass output, with weights m0, m1 and m2. init() must come
 * before design(), which reads the sample rate; init() clears the state but leaves the old
 * coefficients.
 */
#include "dsp/StateVariableFilter.h"

#include "dsp/FastMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace dsp
{
namespace
{
// tan by the series kernels; NaN from an argument of 2^24 up.
double seriesTan (double x) noexcept
{
    if (! (std::fabs (x) < 16777216.0))
        return std::numeric_limits<double>::quiet_NaN();
    int q = 0;
    const double r = fastmath::reduceHalfPi (x, q);
    const double s = fastmath::sinKernel (r), c = fastmath::cosKernel (r);
    // Odd quadrants swap sine and cosine: in quadrant 1, sin x is c and cos x is -s.
    switch (q)
    {
        case 0: return s / c;
        case 1: return c / -s;
        case 2: return -s / -c;
        default: return -c / s;
    }
}
} // namespace

void StateVariableFilter::init (double rate, int numChannels) noexcept
{
    sampleRate = rate;
    channels = numChannels <= 0 ? 1 : std::min (numChannels, maxChannels);
    clearState();
}

void StateVariableFilter::clearState() noexcept
{
    std::fill (std::begin (ic1), std::end (ic1), 0.0f);
    std::fill (std::begin (ic2), std::end (ic2), 0.0f);
}

void StateVariableFilter::design (int type, double freqHz, double q, double gainDb) noexcept
{
    constexpr double pi = 3.141592653589793;
    // tan grows without bound at half the sample rate, so the frequency stops at 0.49 of it: 30000
    // Hz at 44100 becomes 21609.
    const double f = std::min (0.49 * sampleRate, std::max (1.0, freqHz));
    double g = seriesTan (pi * f / sampleRate);
    double k = 1.0 / std::max (q, 0.001);
    // A is the square root of the amplitude gain: 12 dB gives A = 1.995 and A * A = 3.98.
    const double A = std::pow (10.0, std::clamp (gainDb, -60.0, 60.0) / 40.0);
    const double sqrt2 = 1.4142135623730951;

    switch (type)
    {
        case bell:
            // At the centre the band-pass output is x / k, so the total gain is 1 + m1 / k = A *
            // A.
            k = 1.0 / (std::max (q, 0.001) * A);
            m0 = 1.0; m1 = k * (A * A - 1.0); m2 = 0.0;
            break;
        case lowShelf:
            // At DC only the low-pass output remains, so the gain is m0 + m2 = A * A; far above
            // the corner it is m0 = 1. The high shelf mirrors this.
            k = sqrt2; g = g / std::sqrt (A);
            m0 = 1.0; m1 = sqrt2 * (A - 1.0); m2 = A * A - 1.0;
            break;
        case highShelf:
            k = sqrt2; g = g * std::sqrt (A);
            m0 = A * A; m1 = sqrt2 * (1.0 - A) * A; m2 = 1.0 - A * A;
            break;
        case highPass: m0 = 1.0; m1 = -k; m2 = -1.0; break;
        case lowPass: m0 = 0.0; m1 = 0.0; m2 = 1.0; break;
        case bandPass: m0 = 0.0; m1 = k; m2 = 0.0; break;
        case notch: m0 = 1.0; m1 = -k; m2 = 0.0; break;
        case allPass: m0 = 1.0; m1 = -2.0 * k; m2 = 0.0; break;
        default: m0 = 1.0; m1 = 0.0; m2 = 0.0; break;
    }

    // Solves the feedback loop within a sample once here, so tick() needs no division.
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void StateVariableFilter::guardNonFinite() noexcept
{
    for (int c = 0; c < channels; ++c)
        if (! std::isfinite (ic1[c]) || ! std::isfinite (ic2[c]))
            ic1[c] = ic2[c] = 0.0f;
}

void StateVariableFilter::flush() noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        if (! std::isfinite (ic1[c]) || ! std::isfinite (ic2[c]))
        {
            // Both states go together, because each feeds the other on the next tick.
            ic1[c] = ic2[c] = 0.0f;
            continue;
        }
        if (std::fabs (ic1[c]) < 1.0e-15f)
            ic1[c] = 0.0f;
        if (std::fabs (ic2[c]) < 1.0e-15f)
            ic2[c] = 0.0f;
    }
}

bool StateVariableFilter::isClear() const noexcept
{
    // Compares bits, so a state of -0.0 counts as not clear.
    for (int c = 0; c < channels; ++c)
        if (std::bit_cast<std::uint32_t> (ic1[c]) != 0u || std::bit_cast<std::uint32_t> (ic2[c]) != 0u)
            return false;
    return true;
}
} // namespace dsp
