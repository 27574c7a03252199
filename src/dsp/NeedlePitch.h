#pragma once

#include "dsp/TunerFilters.h"

#include <cstdint>
#include <vector>

namespace dsp
{
struct PitchReading
{
    float frequency = 0.0f; // Hz; 0 = no pitch
    float clarity = 0.0f;   // height of the chosen NSDF peak; 0 when none was examined
};

// Single-note pitch detector run on the tuner's newest window: low-pass and decimate,
// level gate, normalised square-difference function and a multi-period refinement.
// Runs on the timer thread; detect() allocates nothing once prepared.
class NeedlePitch
{
public:
    static constexpr int keptSamples = 3072;

    NeedlePitch();

    // A rate <= 0 is ignored.
    void prepare (double sessionRate);
    // Lowest pitch searched, clamped to 20..400 Hz.
    void setMinFrequency (double hz);
    // Level gate from the tuner floor in dB.
    void setFloorDb (double floorDb);

    PitchReading detect (const float* samples, int count);

    double sampleRate() const { return rate; }
    int decimationFactor() const { return decimation; }
    double minimumFrequency() const { return minFrequency; }

private:
    double nsdfAt (int lag, int n) const;

    double minFrequency = 20.0;
    double gateLevel = 0.001;
    double rate = 48000.0;
    int decimation = 4;
    BiquadCoefs lowpass[2];
    std::vector<float> decimated;
    std::vector<float> nsdf;
    std::vector<double> energy;
    std::vector<double> refine;
};

struct NoteAndCents
{
    std::int32_t note = 0;
    float cents = 0.0f;
};

// Nearest MIDI note and the deviation from it, for an A4 reference in Hz.
NoteAndCents noteAndCents (float frequency, float reference);
// The needle's reading of a published frequency; (0, 0) for no frequency. A reference that
// is not positive means 440 Hz.
NoteAndCents needleReading (float frequency, float reference);
// 50 or 60 when the frequency is within 3.5 cents of one of the first four harmonics of
// that mains frequency (50 tried first), else 0.
int humFrequency (float frequency);

// Recent tuner levels kept by the processor, newest at `newest`.
struct LevelHistory
{
    struct Entry
    {
        std::uint32_t timeMs = 0;
        float levelDb = 0.0f;
        float frequency = 0.0f;
    };
    static constexpr int size = 256;
    Entry entries[size];
    int count = 0;
    int newest = 0;

    void push (std::uint32_t timeMs, float levelDb, float frequency);
};

// Spread of levelDb over the entries no older than nowMs - fromMs; -2000 when none.
float levelRange (const LevelHistory& history, std::uint32_t fromMs, std::uint32_t nowMs);
// Least-squares slope in dB per second over the entries younger than spanMs; -1e9 with
// fewer than 8 entries or a degenerate spread of times.
double levelSlope (const LevelHistory& history, std::uint32_t spanMs, std::uint32_t nowMs);
} // namespace dsp
