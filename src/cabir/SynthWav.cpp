/*
 * Builds the WAV image front to back in memory: header fields first, then samples rounded to three
 * little-endian bytes each, and last the RIFF size, patched in once the total is known.
 */
#include "cabir/SynthWav.h"

#include <algorithm>
#include <cmath>

namespace cabir::synth
{
namespace
{
void put (std::vector<uint8_t>& out, const char* tag) { out.insert (out.end(), tag, tag + 4); }

void put (std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back (static_cast<uint8_t> (v >> (8 * i)));
}
} // namespace

void writeWav24 (std::vector<uint8_t>& out, const PairParts& parts)
{
    out.clear();
    const auto dataBytes = static_cast<uint32_t> (3 * parts.mixed.size());
    out.reserve (44 + size_t (dataBytes) + 1);

    put (out, "RIFF");
    put (out, 0, 4);
    put (out, "WAVE");
    put (out, "fmt ");
    put (out, 16, 4);
    put (out, 1, 2);
    put (out, 1, 2);
    put (out, synthWavSampleRate, 4);
    put (out, synthWavSampleRate * 3, 4);
    put (out, 3, 2);
    put (out, 24, 2);
    put (out, "data");
    put (out, dataBytes, 4);

    for (float x : parts.mixed)
    {
        // The upper limit is 1 - 2^-23, so full scale becomes 8388607; 8388608 would wrap to the
        // most negative sample in three bytes. NaN passes through clamp unchanged and is written
        // as 0.
        const double clamped = std::clamp (double (x), -1.0, 0.9999998807907104);
        const long v = std::isnan (clamped) ? 0 : std::lround (clamped * 8388608.0);
        put (out, static_cast<uint32_t> (v), 3);
    }
    if (dataBytes % 2 == 1)
        out.push_back (0);

    // This size counts the pad byte, while the size in the data chunk does not.
    const auto riff = static_cast<uint32_t> (out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + size_t (i)] = static_cast<uint8_t> (riff >> (8 * i));
}

} // namespace cabir::synth
