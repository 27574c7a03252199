#pragma once

namespace dsp
{
// One partial k of a string for the stiff-string model f_k = k f0 sqrt(1 + B k^2).
struct StringPartialRecord
{
    double k2 = 1.0;       // k squared
    double logRatio = 0.0; // log(f_k / k)
    double variance = 0.0; // of logRatio
    bool use = true;
};

struct StringFit
{
    bool ok = false;
    double logF0 = 0.0;
    double B = 0.0; // 0..0.003
    double varLogF0 = 0.0, varB = 0.0, covariance = 0.0;

    // log(f_k / k) predicted for partial k, and its variance.
    double predictLog (double k2) const;
    double predictVariance (double k2) const;
};

constexpr double stringPriorB = 1e-4;
constexpr double stringPriorPrecision = 2.5e7;
constexpr double stringMaxB = 0.003;

// Weighted least squares of the stiff-string model (four Gauss-Newton steps) with a prior
// on B; not ok when no record is used or the normal matrix is not positive definite.
StringFit fitStringModelWeighted (const StringPartialRecord* records, int count);
} // namespace dsp
