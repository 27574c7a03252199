#pragma once

#include "dsp/Ballistics.h"
#include "dsp/StateVariableFilter.h"

namespace dsp
{
struct OctaveParameters
{
    float maxLevel1 = 1.25f; // read only by octaveLevels
    float maxLevel2 = 0.0f;  // read only by octaveLevels
    float level1 = 1.25f;
    float level2 = 0.0f;
    float toneHz = 120.0f;
    float highPassHz = 25.0f;
    float thresholdDb = -50.0f;

    bool operator== (const OctaveParameters&) const = default;
};

// Sub-octave generator by cycle tracking: a band-limited copy of the input marks the start
// of every cycle; a square flips at each start (one octave down) and a second one at every
// second flip (two down). Both are scaled by the last cycle's amplitude, filtered and added
// to every channel; the dry signal is never altered.
class OctaveStage
{
public:
    OctaveStage();

    bool prepare (double sampleRate, int maxBlockSize, int numChannels);
    void setParameters (const OctaveParameters& record) noexcept;
    bool process (float* const* channels, int numChannels, int numSamples) noexcept;

    // The processor's mapping of the amount 0..1 onto the voice levels.
    static OctaveParameters octaveLevels (float amount, OctaveParameters& record) noexcept;

    // Audio thread: forgets the signal heard so far.
    void reset() noexcept;
    bool isPrepared() const noexcept { return prepared; }
    bool isSleeping() const noexcept { return sleeping; }
    bool isTracking() const noexcept { return tracking; }
    int getCycleCount() const noexcept { return cycleCount; }
    int getPeriodEstimate() const noexcept { return periodEstimate; }
    float getLevel1Target() const noexcept { return level1.target; }
    float getLevel2Target() const noexcept { return level2.target; }

private:
    struct Ramp
    {
        float start = 0.0f, target = 0.0f;
        int count = 1, length = 1;
        float inverse = 1.0f;

        float value() const noexcept
        {
            return count < length ? start + (float) count * inverse * (target - start) : target;
        }
        bool running() const noexcept { return count < length; }
        float advance() noexcept
        {
            if (count < length)
                ++count;
            return value();
        }
        void setLength (int n) noexcept
        {
            length = n;
            inverse = 1.0f / (float) n;
        }
        void snap() noexcept { count = length; start = target; }
        void moveTo (float newTarget) noexcept
        {
            start = value();
            target = newTarget;
            count = 0;
        }
    };

    void designVoices() noexcept;
    void computeRates() noexcept;
    void housekeeping() noexcept;
    bool levelsAtRest() const noexcept;
    bool allClear() const noexcept;
    float step (float x) noexcept;

    double sampleRate = 48000.0;
    int maxBlockSize = 0;
    int numChannels = 0;
    bool prepared = false, primed = false, sleeping = false;

    StateVariableFilter detectHighPass, detectLowPass;
    StateVariableFilter voiceLowPass1, voiceLowPass2, voiceHighPass1, voiceHighPass2;
    Ballistics follower;
    Ramp level1, level2, fadeIn, tone, highPass;

    float thr = 0.0f, thrHalf = 0.0f, thrFloor = 0.0f, thresholdDb = -50.0f;
    float smooth50 = 0.0f, dc5 = 0.0f, peakDecay = 0.0f, cycleDecay = 0.0f;
    float ampTrack = 0.0f, ampRelease = 0.0f;
    int shortestPeriod = 1, longestPeriod = 1, halfWindow = 1;
    int fadeLength = 1, holdLength = 1;
    float fadeInverse = 1.0f;

    float dcMean = 0.0f, heldPeak = 0.0f;
    int polarity = 0;
    bool rising = false, falling = false;
    bool gateOpen = false;
    int holdCount = 0;
    float smoothed = 0.0f, previousSmoothed = 0.0f, posPeak = 0.0f, negPeak = 0.0f;
    float cycleMax = 0.0f, windowMax = 0.0f, previousWindowMax = 0.0f;
    int windowCount = 0;
    int sinceStart = 0, p1 = 0, p2 = 0, p3 = 0, periodEstimate = 0, timeout = 0, windowEnd = 0;
    int startsSeen = 0, negConfirmed = 0;
    bool armed = false, negLatched = false;
    float square1 = -1.0f, square2 = -1.0f;
    float amplitude = 0.0f, smoothAmp = 0.0f;
    int fadeCount = 0;
    bool voicesFresh = true;
    int cycleCount = 0;
    bool tracking = false;
    int housePosition = 0;
};
} // namespace dsp
