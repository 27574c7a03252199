#pragma once

// Elementary functions evaluated by fixed series: no tables, no state and no calls into
// the C maths library, so every platform and build gives the same bits. The C library is
// still used for coefficient design; these serve the per-sample paths.
namespace fastmath
{
// Sine of a reduced argument (about -pi/4..pi/4).
double sinKernel (double r) noexcept;
// Cosine of a reduced argument (about -pi/4..pi/4).
double cosKernel (double r) noexcept;
// x = k * pi/2 + r; returns r and the low two bits of k in quadrant. A NaN remainder
// (quadrant 0) for |x| >= 2^24, infinities and NaN.
double reduceHalfPi (double x, int& quadrant) noexcept;
// Sine; a quiet NaN for |x| >= 2^24, infinities and NaN.
double sin (double x) noexcept;
// Cosine by the same reduction; a quiet NaN where sin gives one.
double cos (double x) noexcept;
// ln((1 + t) / (1 - t)) for small t.
double logSeries (double t) noexcept;
double log2 (double x) noexcept;
double log10 (double x) noexcept;
double exp2 (double x) noexcept;
double pow10 (double x) noexcept;
// 0..100 % onto 16000 Hz * 0.05^(percent/100).
float toneHz (float percent) noexcept;
} // namespace fastmath
