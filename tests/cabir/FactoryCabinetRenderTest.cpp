#include "cabir/CabDocuments.h"
#include "cabir/CabState.h"
#include "cabir/FactoryCabinets.h"
#include "cabir/PairRenderer.h"
#include "cabir/SynthTools.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cabir;
using namespace cabir::synth;

namespace
{
double bandDb (const Spectrum& x, double lo, double hi)
{
    double sum = 0;
    int count = 0;
    for (size_t k = size_t (lo * double (x.size()) / 48000); k <= size_t (hi * double (x.size()) / 48000); ++k, ++count)
        sum += std::norm (x[k]);
    return 10 * std::log10 (sum / count + 1e-30);
}
} // namespace

// Every factory cabinet of both products synthesises to a finite, normalised,
// cabinet-shaped response from the factory documents.
TEST (FactoryCabinetRender, EveryFactoryCabinetRendersAPlausibleResponse)
{
    for (int kind : { guitarKind, 1 })
    {
        const auto& cabinets = factoryCabinets (kind);
        ASSERT_EQ (cabinets.size(), 12u) << kind;
        PairRenderer renderer;
        for (const auto& entry : cabinets)
        {
            const auto state = stateOf (entry.cab);
            PairParts parts;
            std::string why;
            ASSERT_TRUE (renderer.renderPair (parts, cabDocument (kind), state, buildPair (state), 16384, 48000, &why))
                << entry.title << ": " << why;
            const auto& r = parts.mixed;
            ASSERT_GE (r.size(), 4800u) << entry.title;

            double peak = 0, energy = 0, early = 0;
            Spectrum x (16384);
            for (size_t i = 0; i < r.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (r[i])) << entry.title;
                peak = std::max (peak, double (std::abs (r[i])));
                energy += double (r[i]) * r[i];
                early += i < 960 ? double (r[i]) * r[i] : 0;
                x[i] = r[i];
            }
            fft (x, false);
            const double mid = bandDb (x, 300, 3000);
            const double low = bandDb (x, 15, 30), top = bandDb (x, 15000, 20000);
            EXPECT_NEAR (peak, 0.5, 1e-6) << entry.title;
            EXPECT_GT (early, 0.8 * energy) << entry.title;  // rings out within 20 ms
            const double body = bandDb (x, 80, 200);
            EXPECT_GT (body, mid - 20) << entry.title; // still has a body
            // Below the drivers' resonance. Bass cabinets keep more: close ribbons and dynamics
            // add their proximity rise, so there the sub-bass only has to stay under the body.
            EXPECT_LT (low, kind == guitarKind ? mid - 6 : body) << entry.title;
            EXPECT_LT (top, mid - 10) << entry.title; // above the cone break-up
        }
    }
}
