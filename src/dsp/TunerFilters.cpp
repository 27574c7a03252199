/*
 * Computes low-pass and high-pass coefficients, each divided by a0 so that TunerSection::tick can
 * leave that term out.
 */
#include "dsp/TunerFilters.h"

#include <cmath>

namespace dsp
{
BiquadCoefs rbjLowPass (double w0, double q) noexcept
{
    const double cw = std::cos (w0), alpha = std::sin (w0) / q, a0 = 1.0 + alpha;
    BiquadCoefs c;
    // With b1 these sum to 1 + a1 + a2, so a constant input passes at gain 1.
    c.b0 = c.b2 = (1.0 - cw) / 2.0 / a0;
    c.b1 = (1.0 - cw) / a0;
    c.a1 = -2.0 * cw / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}

BiquadCoefs rbjHighPass (double w0, double q) noexcept
{
    const double cw = std::cos (w0), alpha = std::sin (w0) / q, a0 = 1.0 + alpha;
    BiquadCoefs c;
    // With b1 these sum to zero, so a constant input is blocked.
    c.b0 = c.b2 = (1.0 + cw) / 2.0 / a0;
    c.b1 = -(1.0 + cw) / a0;
    c.a1 = -2.0 * cw / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}
} // namespace dsp
