#pragma once

#include "dsp/ReverbTank.h"
#include "dsp/StateVariableFilter.h"

#include <array>
#include <vector>

namespace dsp
{
// Send reverb: the tank behind an input fade, with six voicings, a decay scale, a
// pre-delay, a high-pass on the wet path and a slow pitch wobble for the modulated type.
// The wet signal is added to the untouched dry signal.
class ReverbStage
{
public:
    enum Type
    {
        ambience = 0,
        room = 1,
        hall = 2,
        plate = 3,
        spring = 4,
        modulated = 5
    };
    static constexpr int numTypes = 6;
    static constexpr int maxBlockLimit = 8192;

    ReverbStage();

    bool prepare (double sampleRate, int maxBlock, int channels);
    void reset() noexcept;
    bool process (float* const* channelData, int numChannels, int numSamples, bool enabled) noexcept;

    void setType (int newType) noexcept;
    void setDecay (float value) noexcept;
    void setPredelayMs (float value) noexcept;
    void setHighPassHz (float value) noexcept;
    void setMix (float value) noexcept;

    float roomSizeFor() const noexcept;

    // Off and rung out to exact zeros, the stage only moves its clocks, bit for bit as running
    // it would; false runs it every sample anyway (for comparison).
    void setRestWhenSilent (bool on) noexcept { restWhenSilent = on; }
    // The last sub-block was such a rest.
    bool isResting() const noexcept { return resting; }

    float getTailSeconds() const noexcept { return tailSeconds; }
    // The wet signal of the last sub-block (wetCount samples) for the output analyser.
    const float* getWet (int channel) const noexcept { return wet[(std::size_t) channel].data(); }
    int getWetCount() const noexcept { return wetCount; }

    int getType() const noexcept { return type; }
    float getDecay() const noexcept { return decay; }
    float getMix() const noexcept { return mix; }
    float getPredelayMs() const noexcept { return predelayMs; }
    float getHighPassHz() const noexcept { return highPassHz; }
    bool isPrepared() const noexcept { return prepared; }
    int getFadeLength() const noexcept { return fadeLength; }
    int getMaxBlock() const noexcept { return maxBlock; }
    int getPredelayLineLength() const noexcept { return (int) predelayLine[0].size(); }

    const ReverbTank& getTank() const noexcept { return tank; }
    const StateVariableFilter& getHighPass() const noexcept { return highPass; }

private:
    void applyType() noexcept;
    void updateTail() noexcept;
    void updateHighPass() noexcept;
    void silenceChannel (int channel) noexcept;
    bool holdsOnlyZeros() const noexcept;
    void restSubBlock (float* const* channelData, int numChannels, int offset, int length) noexcept;
    void processSubBlock (float* const* channelData, int numChannels, int offset, int length, bool enabled) noexcept;

    ReverbTank tank;
    StateVariableFilter highPass;
    int flushCounter = 0;
    int type = room;
    float mix = 0.2f;
    float decay = 1.0f;
    float tailSeconds = 0.0f;
    float predelayMs = 0.0f;
    float highPassHz = 120.0f;
    double sampleRate = 48000.0;
    std::array<std::vector<float>, 2> work, wet, predelayLine, modLine;
    std::array<bool, 2> channelActive { false, false };
    int fadeLength = 1;
    int fadePos = 0;
    float fadeStep = 1.0f;
    bool fadeReady = false;
    bool clean = true;
    bool prepared = false;
    int wetCount = 0;
    int predelayWrite = 0;
    int modWrite = 0;
    int maxBlock = 0;
    int channels = 2;
    float lfoPhase = 0.0f;
    bool restWhenSilent = true, resting = false;
    int restCheck = 0; // samples until the next look for silence
};
} // namespace dsp
