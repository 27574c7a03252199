#pragma once

#include <array>
#include <vector>

namespace dsp
{
// Echo whose repeats are darkened by a one-pole low-pass and softly saturated inside the
// feedback loop, with a stereo offset delaying one side by up to 31 ms. Time and offset glide
// when changed; the wet signal is added to the untouched dry signal.
class DelayStage
{
public:
    static constexpr float maxTimeMs = 6100.0f;
    static constexpr float maxOffsetMs = 31.0f;
    static constexpr int numDivisions = 13;
    // The note values of the synced time, longest first; beats are quarter notes.
    static constexpr std::array<const char*, numDivisions> divisionNames {
        "1/1", "1/2.", "1/2", "1/2T", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T"
    };
    static constexpr std::array<float, numDivisions> divisionBeats {
        4.0f, 3.0f, 2.0f, 1.3333334f, 1.5f, 1.0f, 0.6666667f, 0.75f, 0.5f, 0.33333334f, 0.375f, 0.25f, 0.16666667f
    };

    // The time settings as the parameters hold them (switches on above 0.5).
    struct TimeSettings
    {
        float sync = 0.0f;       // delay_sync
        float hostTempo = 1.0f;  // delay_host_tempo
        float bpm = 120.0f;      // delay_bpm
        float division = 5.0f;   // delay_div
        float timeMs = 350.0f;   // delay_time_ms
    };

    // Delay time in ms for the settings; hostBpm is the host's tempo, 0 or less when it has none.
    static float timeMsFor (const TimeSettings& settings, double hostBpm) noexcept;

    DelayStage();

    bool prepare (double sampleRate, int maxBlock, int channels);
    void reset() noexcept;
    bool process (float* const* channelData, int numChannels, int numSamples, bool enabled) noexcept;

    void setTimeMs (float value) noexcept;
    void setFeedback (float value) noexcept;
    void setDarkHz (float value) noexcept;
    void setOffsetMs (float value) noexcept;
    void setMix (float value) noexcept;

    float getTailSeconds() const noexcept { return tailSeconds; }
    float getTimeMs() const noexcept { return timeMs; }
    float getFeedback() const noexcept { return feedback; }
    float getDarkHz() const noexcept { return darkHz; }
    float getOffsetMs() const noexcept { return offsetMs; }
    float getMix() const noexcept { return mix; }
    bool isPrepared() const noexcept { return prepared; }
    double getDelaySamples() const noexcept { return delaySamples; }
    int getMainLength() const noexcept { return mainLength; }
    int getOffsetLength() const noexcept { return offsetLength; }
    float getDarkCoef() const noexcept { return darkCoef; }
    int getFadeLength() const noexcept { return fadeLength; }
    float getLowpassState (int channel) const noexcept { return lowpassState[(std::size_t) channel]; }

    // Off and rung out to exact zeros, the stage only moves its clocks, bit for bit as running
    // it would; false runs it every sample anyway (for comparison).
    void setRestWhenSilent (bool on) noexcept { restWhenSilent = on; }
    // The last block was such a rest.
    bool isResting() const noexcept { return resting; }

    // Soft limit of the feedback loop: tanh by a short series near 0 and exp2 elsewhere.
    static double loopTanh (double y) noexcept;

private:
    void updateFilter() noexcept;
    void updateTail() noexcept;
    void clearAll() noexcept;
    float timeTarget() const noexcept;
    double offsetTarget (int channel) const noexcept;

    float tailSeconds = 0.0f;
    float timeMs = 350.0f;
    float feedback = 0.35f;
    float darkHz = 4000.0f;
    float offsetMs = 0.0f;
    float mix = 0.25f;
    double sampleRate = 48000.0;
    double timeCoef = 0.0;
    double offsetCoef = 0.0;
    float darkCoef = 0.0f;
    std::array<std::vector<float>, 2> mainLine, offsetLine;
    int mainLength = 0, offsetLength = 0;
    int mainWrite = 0, offsetWrite = 0;
    double delaySamples = 0.0;
    std::array<double, 2> offsetSamples { 0.0, 0.0 };
    std::array<float, 2> lowpassState { 0.0f, 0.0f };
    int fadeLength = 1;
    float fadeStep = 1.0f;
    int fadePos = 0;
    std::array<bool, 2> channelActive { false, false };
    std::array<bool, 2> offsetReady { true, true };
    // Samples since a line last took anything but exact zeros (capped).
    static constexpr int silentRunCap = 1 << 30;
    int silentRun = silentRunCap;
    bool restWhenSilent = true, resting = false;
    bool timesReady = false;
    bool clean = true;
    bool prepared = false;
    int maxBlock = 0;
    int channels = 2;
};
} // namespace dsp
