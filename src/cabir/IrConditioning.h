#pragma once

// Offline shaping of a cabinet IR before it plays: trim with a fade-out, high- and low-pass
// cuts of a chosen slope, polarity; and the loudness gain that evens out different IRs.

#include <vector>

namespace cabir
{

struct IrSettings
{
    bool trimOn = false;
    float lengthFraction = 1.0f; // 0..1 of the IR kept when trimming
    bool highPassOn = false;
    float highPassHz = 80.0f;
    int highPassSlope = 12; // dB per octave: 6, 12, 18, 24 or 48 (others act as 12)
    bool lowPassOn = false;
    float lowPassHz = 7000.0f;
    int lowPassSlope = 12;
    bool invert = false;

    // Float fields compare approximately, so that a parameter round trip is not a change.
    bool sameAs(const IrSettings& other) const noexcept;
};

// The slope table as a choice index 0..4 (clamped) gives.
int slopeForChoice(int choice) noexcept;

// Designs the Butterworth cascade for the slope and runs each section over the whole vector.
void applySlopeFilter(bool highPass, float cutoffHz, int slopeDbPerOctave, double sampleRate,
                      std::vector<float>& samples);

// Trim and fade, high-pass, low-pass, inversion; each only when switched on.
void conditionIr(std::vector<float>& samples, double sampleRate, const IrSettings& settings);

// 1 selects the bass weighting, anything else the guitar weighting.
constexpr int bassLoudness = 1;

// The gain that brings the IR's weighted mean power to 1, limited to +-30 dB; 1 for an IR
// with (almost) no power.
float loudnessGain(const std::vector<float>& ir, double sampleRate, int loudnessMode);

} // namespace cabir
