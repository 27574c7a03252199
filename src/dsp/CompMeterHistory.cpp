/*
 * Condenses per-sample compressor signals into one ring entry per 5 ms interval. push() gathers
 * maxima and the lowest reduction until an interval is full, then writes a row and only afterwards
 * raises writeCount, which is what makes the row visible to a reader. Long silence is not
 * recorded, and the continuity value marks the first row after such a gap.
 */
#include "dsp/CompMeterHistory.h"

#include <algorithm>
#include <cmath>

namespace dsp
{
void CompMeterHistory::prepare (double sampleRate) noexcept
{
    interval = std::max ((int) std::lround (sampleRate * 0.005), 1);
    coef = 1.0 - std::exp (-1.0 / (std::max (sampleRate, 1.0) * 0.01));
    clear();
}

void CompMeterHistory::clear() noexcept
{
    // The ring and writeCount stay as they are, so a reader's index never runs backwards.
    std::fill (std::begin (sq), std::end (sq), 0.0);
    std::fill (std::begin (maxima), std::end (maxima), 0.0);
    lowest = 0.0;
    counted = 0;
    silence = 41;
    lastWritten = false;
}

void CompMeterHistory::push (const float* dry, const float* compressed, const float* wetNoMakeUp,
                             const float* reductionDb, int numSamples, bool rmsMeter) noexcept
{
    if (dry == nullptr || compressed == nullptr || wetNoMakeUp == nullptr)
        return;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x[3] = { dry[i], wetNoMakeUp[i], compressed[i] };
        for (int k = 0; k < 3; ++k)
        {
            const double v = std::isfinite (x[k]) ? (double) x[k] : 0.0;
            // The mean square runs in peak mode too, so a switch to RMS finds a settled value.
            sq[k] += (v * v - sq[k]) * coef;
            maxima[k] = std::max (maxima[k], rmsMeter ? std::sqrt (sq[k]) : std::abs (v));
        }
        if (reductionDb != nullptr && std::isfinite (reductionDb[i]))
            lowest = std::min (lowest, (double) reductionDb[i]);

        if (++counted < interval)
            continue;
        bool keep = true;
        if (maxima[0] < 1e-4 && maxima[1] < 1e-4 && lowest > -0.05)
        {
            silence = std::min (silence + 1, 41);
            // Silent intervals 1 to 39 are still written, about 195 ms of decay, and from the 40th
            // on they are dropped. The cap at 41 stops the counter from growing without end.
            keep = silence < 40;
        }
        else
        {
            silence = 0;
        }
        if (keep)
        {
            const std::int64_t k = writeCount.load (std::memory_order_relaxed);
            auto& row = ring[(std::size_t) (k % size)];
            row[input].store ((float) maxima[0], std::memory_order_relaxed);
            row[wet].store ((float) maxima[1], std::memory_order_relaxed);
            row[reduction].store ((float) lowest, std::memory_order_relaxed);
            row[compressedLevel].store ((float) maxima[2], std::memory_order_relaxed);
            // Tells whether the preceding interval was written, so lastWritten may change only
            // after this.
            row[continuity].store (lastWritten ? 1.0f : 0.0f, std::memory_order_relaxed);
            writeCount.store (k + 1, std::memory_order_release);
        }
        lastWritten = keep;
        std::fill (std::begin (maxima), std::end (maxima), 0.0);
        lowest = 0.0;
        counted = 0;
    }
}
} // namespace dsp
