/*
 * Turns the sample rate into a record period of at least one sample, 441 at 44.1 kHz, then resets.
 */
#include "appkit/LevelHistory.h"

namespace corvanel::appkit
{
void LevelHistory::prepare (double sampleRate) noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double samples = std::round (rate * 0.01);
    hop = samples >= 1.0 ? (samples < 4.0e9 ? (std::uint32_t) samples : 4000000000u) : 1u;
    reset();
}
} // namespace corvanel::appkit
