/*
 * Folds paired input and output samples into a ring of min/max columns. A column gathers extremes
 * and sums of squares until it is full; its RMS levels then feed two one-pole smoothers, whose
 * ratio scales the output extremes. The partial column lives in the struct between calls, so it
 * may span several blocks.
 */
#include "rigplayer/EnvelopeHistory.h"

#include <algorithm>
#include <cmath>

namespace dunmere::core
{
void EnvelopeHistory::push(const float* input, const float* output, int numSamples) noexcept
{
    if (input == nullptr || output == nullptr || numSamples <= 0)
        return;
    const int ring = std::clamp(columns, 1, capacity);
    const int length = std::max(samplesPerColumn, 1);
    writeColumn = std::clamp(writeColumn, 0, ring - 1);

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = input[i], y = output[i];
        const auto c = (size_t) writeColumn;
        if (filled == 0)
        {
            inMin[c] = inMax[c] = x;
            outMin[c] = outMax[c] = y;
        }
        else
        {
            inMin[c] = std::min(inMin[c], x);
            inMax[c] = std::max(inMax[c], x);
            outMin[c] = std::min(outMin[c], y);
            outMax[c] = std::max(outMax[c], y);
        }
        inSquares += (double) x * x;
        outSquares += (double) y * y;
        if (++filled < length)
            continue;

        const double count = length < 2 ? 1.0 : (double) length;
        const auto rmsIn = (float) std::sqrt(inSquares / count);
        const auto rmsOut = (float) std::sqrt(outSquares / count);
        inSquares = outSquares = 0.0;
        const float s = smoothing;
        // Both sides below about -70 dBFS: the column is stored flat, the levels decay and the
        // gain keeps its last value, so noise does not steer it.
        if (rmsIn < 3.2e-4f && rmsOut < 3.2e-4f)
        {
            inMin[c] = inMax[c] = outMin[c] = outMax[c] = 0.0f;
            inLevel *= s;
            outLevel *= s;
        }
        else
        {
            inLevel = (1.0f - s) * rmsIn + s * inLevel;
            outLevel = (1.0f - s) * rmsOut + s * outLevel;
            if (outLevel > 1e-6f && inLevel > 1e-6f)
                gain = std::clamp(inLevel / outLevel, 0.05f, 20.0f);
            outMin[c] *= gain;
            outMax[c] *= gain;
        }
        filled = 0;
        writeColumn = (writeColumn + 1) % ring;
        // Counted last, with release order, so a reader that acquires the new count sees the
        // finished column.
        published.fetch_add(1, std::memory_order_release);
    }
}
} // namespace dunmere::core
