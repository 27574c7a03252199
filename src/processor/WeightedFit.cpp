/*
 * Estimates the offset and curvature of a level curve by solving a 2x2 system for both in up to
 * four steps. The offset at the prior curvature gives the starting point, and offsetFor solves it
 * again if a step takes the curvature out of its range. The result stays invalid when no item
 * carries weight or the determinant is not positive.
 */
#include "processor/WeightedFit.h"

#include <algorithm>
#include <cmath>

namespace dunmere
{
namespace
{
constexpr double priorMean = 1.0e-4, priorVariance = 4.0e-8, aLow = 0.0, aHigh = 0.003;
constexpr int maxSteps = 4;

double curve (double a, double x) { return 0.5 * std::log1p (a * x); }

// Weighted mean of y minus the curve at a fixed a; the weight sum comes back through `weight`.
double offsetFor (const std::vector<FitItem>& items, double a, double& weight)
{
    double sum = 0.0;
    weight = 0.0;
    for (const auto& item : items)
        if (item.valid && item.s > 0.0)
        {
            const double w = 1.0 / item.s;
            sum += w * (item.y - curve (a, item.x));
            weight += w;
        }
    return weight > 0.0 ? sum / weight : 0.0;
}
} // namespace

WeightedFitResult weightedFit (const std::vector<FitItem>& items)
{
    WeightedFitResult result;
    double a = priorMean, weight = 0.0;
    double c = offsetFor (items, a, weight);
    if (! (weight > 0.0))
        return result;

    double haa = 0.0, hac = 0.0, hcc = 0.0, det = 0.0;
    for (int step = 0; step < maxSteps; ++step)
    {
        // The prior acts like one more measurement pulling a back to its mean: at a = 2e-4 it adds
        // 1e-4 / -4e-8 = -2500 to the gradient.
        double ga = (a - priorMean) / -priorVariance, gc = 0.0;
        haa = 1.0 / priorVariance;
        hac = hcc = 0.0;
        for (const auto& item : items)
        {
            if (! item.valid || ! (item.s > 0.0))
                continue;
            const double w = 1.0 / item.s;
            const double r = item.y - (c + curve (a, item.x));
            const double da = 0.5 * item.x / (1.0 + a * item.x);
            haa += w * da * da;
            hac += w * da;
            hcc += w;
            ga += w * da * r;
            gc += w * r;
        }
        det = haa * hcc - hac * hac;
        // The prior's 2.5e7 in haa keeps the determinant positive even when x is 0 in every item;
        // the negated test also stops on NaN.
        if (! (det > 0.0))
            return result;
        a += (hcc * ga - hac * gc) / det;
        c += (haa * gc - hac * ga) / det;

        if (a < aLow || a > aHigh)
        {
            a = std::clamp (a, aLow, aHigh);
            c = offsetFor (items, a, weight);
            result.valid = true;
            result.a = a;
            result.c = c;
            // With a held at the bound, c is a plain weighted mean, so its variance is one over
            // the weight sum and no covariance is given.
            result.varianceC = 1.0 / weight;
            return result;
        }
    }
    result.valid = true;
    result.a = a;
    result.c = c;
    result.hasCovariance = true;
    result.covAA = hcc / det;
    result.covAC = -hac / det;
    result.covCC = haa / det;
    result.varianceC = result.covCC;
    return result;
}
} // namespace dunmere
