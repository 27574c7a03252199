#pragma once

#include "dsp/BiquadDesign.h"

namespace dsp
{
// Cookbook second-order sections for the tuner's band limiting; w0 in radians per sample.
BiquadCoefs rbjLowPass (double w0, double q) noexcept;
BiquadCoefs rbjHighPass (double w0, double q) noexcept;

// Transposed direct form II in double precision.
struct TunerSection
{
    BiquadCoefs c;
    double z1 = 0.0, z2 = 0.0;

    double tick (double x) noexcept
    {
        const double y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }
    void clear() noexcept { z1 = z2 = 0.0; }
};
} // namespace dsp
