#pragma once

// A synthesised cabinet response as the bytes of a 24-bit mono 48 kHz WAV file.

#include "cabir/PairRenderer.h"

#include <cstdint>
#include <vector>

namespace cabir::synth
{

constexpr uint32_t synthWavSampleRate = 48000;

// Clears `out` and writes the mixed response: RIFF/WAVE, one fmt and one data
// chunk, samples clamped to the 24-bit range, a pad byte after odd data.
void writeWav24 (std::vector<uint8_t>& out, const PairParts& parts);

} // namespace cabir::synth
