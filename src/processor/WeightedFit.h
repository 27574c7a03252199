#pragma once

#include <vector>

namespace dunmere
{
// One point of a low-tone level curve: value y at abscissa x, with uncertainty s (weight 1/s).
struct FitItem
{
    bool valid = false;
    double y = 0.0, x = 0.0, s = 1.0;
};

struct WeightedFitResult
{
    bool valid = false;
    double c = 0.0, a = 0.0;
    // Covariance of (a, c) when a stayed inside its range; otherwise only the variance of c.
    bool hasCovariance = false;
    double varianceC = 0.0, covAA = 0.0, covAC = 0.0, covCC = 0.0;
};

// Fits y ~ c + 0.5 ln(1 + a x) to the valid items by Gauss-Newton, with a Gaussian prior on the
// curvature a (mean 1e-4, variance 4e-8) and a kept within 0..0.003.
WeightedFitResult weightedFit (const std::vector<FitItem>& items);
} // namespace dunmere
