#pragma once

#include "dsp/BiquadDesign.h"

#include <array>

namespace dsp
{
struct PreampEqSettings
{
    bool hpfOn = false;
    double hpfHz = 80.0;
    int hpfSlope = 12; // dB per octave: 6, 12, 18, 24 or 48
    double lowShelfDb = 0.0;
    double lowShelfHz = 100.0;
    double peak1Db = 0.0;
    double peak1Hz = 400.0;
    double peak1Q = 1.0;
    double peak2Db = 0.0;
    double peak2Hz = 2500.0;
    double peak2Q = 1.0;
    bool peak3On = false;
    double peak3Db = 0.0;
    double peak3Hz = 3000.0;
    double peak3Q = 8.0;
    double highShelfDb = 0.0;
    double highShelfHz = 8000.0;
    bool lpfOn = false;
    double lpfHz = 10000.0;
    int lpfSlope = 12;

    bool operator== (const PreampEqSettings&) const = default;
};

// Tone shaping of the amp: a fixed cascade of 13 matched second-order sections (high-pass of
// up to four, low-pass of up to four, low shelf, three peaking bands, high shelf). Sections
// run in double precision with single-precision state; an unused section costs nothing.
class PreampEq
{
public:
    static constexpr int numSections = 13;
    static constexpr int maxChannels = 2;
    // Section indices.
    static constexpr int firstHighPass = 0, firstLowPass = 4, lowShelf = 8, firstPeak = 9, highShelf = 12;

    PreampEq() noexcept;

    // A rate not above 0 becomes 48000 Hz; channels are held to 1..2. Clears every state.
    void prepare (double sampleRate, int channels) noexcept;
    // Redesigns every section; the states are kept unless resetState is set.
    void update (const PreampEqSettings& settings, bool resetState) noexcept;
    void reset() noexcept;
    // Filters the first min(prepared channels, numChannels) channels in place.
    bool process (float* const* channels, int numChannels, int numSamples) noexcept;

    const PreampEqSettings& applied() const noexcept { return settings; }
    bool isSectionOn (int section) const noexcept { return sectionOn[(std::size_t) section]; }
    const BiquadCoefs& sectionDesign (int section) const noexcept { return design[(std::size_t) section]; }
    float state (int section, int channel, int which) const noexcept;

private:
    struct ChannelSection
    {
        BiquadCoefs c;
        float s1 = 0.0f, s2 = 0.0f;
    };

    double sampleRate = 48000.0;
    int channels = 2;
    std::array<bool, numSections> sectionOn {};
    std::array<BiquadCoefs, numSections> design {};
    std::array<std::array<ChannelSection, maxChannels>, numSections> run {};
    PreampEqSettings settings;
};
} // namespace dsp
