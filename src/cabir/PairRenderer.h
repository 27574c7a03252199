#pragma once

// Synthesis of a cabinet heard by up to two microphones: one resolved record
// per microphone, a cached render of each, time alignment, blend, a small EQ
// and normalisation to a 0.5 peak.

#include "cabir/CabSection.h"
#include "cabir/ResolvedCab.h"
#include "cabir/SynthTools.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace cabir
{

// One microphone of the user's choice.
struct MicChoice
{
    bool enabled = false;
    std::string id;
    double offsetX = 0;   // fractions of the effective radius from the first driver's centre
    double offsetY = 0;
    double distance = 0.05; // metres from the cap plane
    double tilt = 0;      // degrees
};

struct PairEqBand
{
    double frequency = 1000;
    double gain = 0; // dB
    double q = 1;
};

struct PairEq
{
    bool enabled = false;
    double highpassHz = 0; // <= 0 off
    double lowpassHz = 0;  // <= 0 off
    int highpassSlope = 12; // dB per octave
    int lowpassSlope = 12;
    std::array<PairEqBand, 3> bands { PairEqBand { 250 }, PairEqBand { 800 }, PairEqBand { 3500 } };
};

// The user's cabinet choice as the synthesis reads it.
struct State
{
    std::string cabinet;  // definition name
    int enclosure = -1;   // -1 as defined, 0 closed, 1 ported, 2 open back, 3 half-open back
    std::string speaker;  // empty = the definition's own
    bool wall = false;    // a wall behind the cabinet
    std::string speakerVariant;
    std::string room;     // empty = none
    bool horn = true;
    double hornTrim = 0;  // dB
    MicChoice micA, micB;
    double blend = 0;     // 0 = A only, 1 = B only
    bool alignEach = true;
    bool invertB = false;
    double timeOffsetMs = 0; // negative delays A, positive delays B
    PairEq eq;
};

namespace synth
{

struct MicPlacement
{
    double offsetX = 0, offsetY = 0;
    double distance = 0.05;
    bool hornOn = true;
    std::string micId;
    double tilt = 0;
    double hornTrim = 0;
    int enclosure = -1;
    std::string speaker;
    bool wall = false;
    std::string speakerVariant;
    std::string room;
};

struct Pair
{
    MicPlacement a, b;
    double blend = 0;
    bool alignEach = true;
    bool invertB = false;
    double offset = 0; // seconds
    PairEq eq;
};

struct PairParts
{
    std::vector<float> mixed, partA, partB;
    float gainMixed = 1, gainA = 1, gainB = 1; // level change the EQ caused on each
};

Pair buildPair (const State& state);

// Resolves the cabinet's sections for one microphone and applies the placement.
// False, with the reason in `diagnostic`, when a section's inheritance is refused.
bool resolveCab (const CabSections& sections, const std::string& cabinet, const MicPlacement& placement,
                 double sampleRate, ResolvedCab& out, std::string* diagnostic = nullptr);

std::string cabCacheKey (const std::string& cabinet, const MicPlacement& placement, double referenceArrival,
                         size_t length, double sampleRate);

double midBandLevel (size_t length, double sampleRate, const std::vector<double>& response);
double weightedPower (const std::vector<float>& response, double sampleRate);
std::vector<double> fractionalDelay (const std::vector<double>& response, double seconds, double sampleRate);
std::vector<Biquad> pairEqSections (const PairEq& eq, double sampleRate);
// Butterworth slope of `slopeDbPerOctave` (rounded to a whole order, first-order section for odd orders).
void addSlope (std::vector<Biquad>& sections, bool highpass, double frequency, int slopeDbPerOctave, double sampleRate);

class PairRenderer
{
public:
    // Renders the pair into `out`. Calls from several jobs are serialised. False
    // (parts empty, reason in `diagnostic`) when the definition is refused.
    bool renderPair (PairParts& out, const CabSections& sections, const State& state, const Pair& pair, size_t length,
                     double sampleRate, std::string* diagnostic = nullptr);

    // Microphone renders done so far (cache misses).
    size_t renderCount() const { return renders.load(); }

private:
    bool mixed (PairParts& out, const CabSections& sections, const std::string& cabinet, const Pair& pair, size_t length,
                double sampleRate, std::string* diagnostic);
    const std::vector<double>& cachedRender (const std::string& key, const ResolvedCab& cab, size_t length);

    std::mutex lock;
    std::string keyA, keyB;
    std::vector<double> renderA, renderB;
    const CabSections* lastSections = nullptr;
    uint64_t lastFingerprint = 0;
    std::atomic<size_t> renders { 0 };
};

} // namespace synth
} // namespace cabir
