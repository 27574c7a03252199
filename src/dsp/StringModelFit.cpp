/*
 * Fits log f0 and the stiffness B to measured partials by iterated weighted least squares. A
 * weighted mean at the prior B gives the start; each round then linearises the model around the
 * current estimate and solves a 2x2 system. The inverse of the last matrix supplies the variances
 * that predictVariance later propagates.
 */
#include "dsp/StringModelFit.h"

#include <algorithm>
#include <cmath>

namespace dsp
{
double StringFit::predictLog (double k2) const
{
    return logF0 + 0.5 * std::log1p (B * k2);
}

double StringFit::predictVariance (double k2) const
{
    // j is the derivative of predictLog with respect to B, so this is first-order error
    // propagation from both parameters.
    const double j = 0.5 * k2 / (1.0 + B * k2);
    return std::max (0.0, varLogF0 + 2.0 * j * covariance + j * j * varB);
}

StringFit fitStringModelWeighted (const StringPartialRecord* records, int count)
{
    StringFit fit;
    if (records == nullptr || count <= 0)
        return fit;

    double sw = 0.0, swy = 0.0;
    for (int i = 0; i < count; ++i)
        if (records[i].use && records[i].variance > 0.0 && std::isfinite (records[i].variance))
        {
            const double w = 1.0 / records[i].variance;
            sw += w;
            swy += w * (records[i].logRatio - 0.5 * std::log1p (stringPriorB * records[i].k2));
        }
    // The negated test also stops on NaN; the returned fit keeps ok false.
    if (! (sw > 0.0))
        return fit;

    double a = swy / sw, B = stringPriorB;
    double n00 = 0, n01 = 0, n11 = 0;
    bool pd = false;
    for (int iter = 0; iter < 4; ++iter)
    {
        n00 = n01 = n11 = 0.0;
        // The prior acts as one extra measurement of B with standard deviation 1 / sqrt(2.5e7) =
        // 0.0002. It also lets a single partial give a solvable matrix, where the data alone would
        // leave det at zero.
        double g0 = 0.0, g1 = stringPriorPrecision * (stringPriorB - B);
        n11 = stringPriorPrecision;
        for (int i = 0; i < count; ++i)
        {
            const auto& r = records[i];
            if (! r.use || ! (r.variance > 0.0) || ! std::isfinite (r.variance))
                continue;
            const double w = 1.0 / r.variance;
            const double j = 0.5 * r.k2 / (1.0 + B * r.k2);
            const double res = r.logRatio - (a + 0.5 * std::log1p (B * r.k2));
            n00 += w;
            n01 += w * j;
            n11 += w * j * j;
            g0 += w * res;
            g1 += w * j * res;
        }
        const double det = n00 * n11 - n01 * n01;
        pd = n00 > 0.0 && det > 0.0 && std::isfinite (det);
        if (! pd)
            return fit;
        // Both updates use gradients taken at the old a and B, so their order does not matter.
        a += (n11 * g0 - n01 * g1) / det;
        B += (n00 * g1 - n01 * g0) / det;
        if (B < 0.0 || B > stringMaxB)
        {
            // With B held at the limit, log f0 is the weighted mean alone.
            B = std::clamp (B, 0.0, stringMaxB);
            double s = 0.0;
            for (int i = 0; i < count; ++i)
                if (records[i].use && records[i].variance > 0.0 && std::isfinite (records[i].variance))
                    s += (records[i].logRatio - 0.5 * std::log1p (B * records[i].k2)) / records[i].variance;
            // Reusing sw is valid only while this loop selects the same records as the first one.
            a = s / sw;
        }
    }

    // n00, n01 and n11 date from the last round, before its final step moved B.
    const double det = n00 * n11 - n01 * n01;
    fit.ok = std::isfinite (a) && det > 0.0;
    fit.logF0 = a;
    fit.B = B;
    fit.varLogF0 = n11 / det;
    fit.varB = n00 / det;
    fit.covariance = -n01 / det;
    return fit;
}
} // namespace dsp
