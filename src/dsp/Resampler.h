#pragma once

#include <vector>

namespace dsp
{
// Modified Bessel function of the first kind, order zero (Kaiser windows).
double besselI0 (double x) noexcept;

// Kaiser window at offset d from the centre of a window reaching halfWidth on each side:
// I0(beta sqrt(1 - (d/halfWidth)^2)) / i0Beta inside, 0 at and beyond the ends.
double kaiserWindow (double d, double halfWidth, double beta, double i0Beta) noexcept;

struct ResampleParams
{
    int halfWidth = 32;   // taps on each side
    double beta = 8.0;    // Kaiser parameter
    double cutoff = 0.95; // fraction of the lower Nyquist frequency
};

// Converts a whole buffer between sample rates with a Kaiser-windowed sinc, normalised by
// the kernel sum of each output sample. Empty on any refusal. Not for the audio thread.
std::vector<float> resampleWindowedSinc (const float* input, int count, double inputRate, double outputRate,
                                         ResampleParams params = {});
} // namespace dsp
