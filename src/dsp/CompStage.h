#pragma once

#include "dsp/Ballistics.h"
#include "dsp/BypassRamp.h"
#include "dsp/Oversampler.h"

#include <array>
#include <cstdint>
#include <vector>

namespace dsp
{
struct CompCoreSettings
{
    std::int32_t detectorMode = 0; // 0 peak, 1 RMS
    double rmsWindowMs = 10.0;
    std::int32_t gainMode = 0;     // 0 downward compression, 1 upward compression, 2 downward expansion
    double thresholdDb = 0.0;
    double ratio = 1.0;
    double kneeDb = 0.0;
    double rangeDb = 60.0;
    double attackMs = 10.0;
    double releaseMs = 100.0;
    double makeUpDb = 0.0;
    bool autoMakeUp = false;
    double lookAheadMs = 0.0;
};

// General one-channel compressor: level detector, gain computer, gain smoothing, make-up.
class CompCore
{
public:
    // Allocates (the look-ahead line); message thread.
    bool prepare (double sampleRate, int delayCapacity);
    void apply (const CompCoreSettings& s) noexcept;
    void reset() noexcept;
    double gainComputer (double xDb) const noexcept;

    // One sample: side chain in, main sample in; returns the processed main sample and
    // writes the smoothed gain (dB) to gainDb.
    float process (float side, float main, float& gainDb) noexcept;
    // The same for a run of samples in place (main becomes the processed samples), with the
    // gains' exponentials taken four at a time.
    void processRun (const float* side, float* main, float* gainDb, int n) noexcept;
    void endRun() noexcept;

    float smoothedGain() const noexcept { return gain; }
    const CompCoreSettings& settings() const noexcept { return current; }

private:
    double fs = 48000.0;
    CompCoreSettings current;
    double threshold = 0.0, ratio = 1.0, knee = 0.0, range = 0.0;
    Ballistics detector;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    float gain = 0.0f;
    DelayLineBank delay;
    int lookAhead = 0;
    double makeUpTarget = 0.0, makeUpApplied = 0.0, makeUpStep = 0.0;
    int rampLeft = 0, rampLength = 1;
    bool firstSettings = true;
    bool prepared = false;
};

// The chain's compressor for one channel: the core path ("Smooth", "Punchy") and the
// character path ("Opto", "FET", "Squash") with a crossfade between them, automatic
// make-up, dry/wet amount and a start fade.
class CompStage
{
public:
    struct Publication
    {
        const float* dry = nullptr;
        const float* compressed = nullptr;
        const float* wetNoMakeUp = nullptr;
        const float* reductionDb = nullptr;
        int numSamples = 0;
        bool rmsMeter = false;
        bool restart = false;
    };

    // Allocates; message thread.
    bool prepare (double sampleRate, int maxBlockSize);
    void setAmount (double value) noexcept;
    void reset() noexcept;

    // Audio thread, in place on one channel.
    void process (float* channel, int numSamples, double mix, const BypassRamp& ramp, int attackIndex,
                  int releaseIndex, int characterIndex, double thresholdDb, double ratio) noexcept;

    float lastGainReductionDb() const noexcept { return lastReduction; }
    bool publishedNow() const noexcept { return published; }
    double currentThresholdDb() const noexcept { return thresholdNow; }
    double pathMixValue() const noexcept { return pathMix; } // 0 core .. 1 character
    const Publication& publication() const noexcept { return pub; }
    bool meterEnabled = false;

private:
    void controlUpdate (int releaseIndex, int characterIndex, int attackIndex) noexcept;
    void runCharacter (int offset, int n) noexcept;
    void activateCharacter() noexcept;

    struct Character
    {
        bool rmsDetect = false, feedback = false;
        double attackMs = 1.0, releaseMs = 100.0, memoryReleaseMs = 0.0;
        double saturation = 0.0, lowPassHz = 0.0, thresholdDb = 0.0, ratio = 1.0;
        double attackCoef = 1.0, releaseCoef = 1.0, memoryCoef = 0.0, chargeCoef = 0.0, lowPassCoef = 0.0;
        double grDb = 0.0, memoryDb = 0.0, rmsPower = 0.0, envelope = 0.0, lowPass = 0.0;
    };

    double fs = 48000.0;
    int maxBlock = 1;
    int samplesPerMs = 48;
    std::vector<float> side, dry, mainPath, charPath, reduction, charReduction, wetNoMakeUp, compressed;
    double hpB0 = 0, hpB1 = 0, hpB2 = 0, hpA1 = 0, hpA2 = 0, hpZ1 = 0, hpZ2 = 0;
    std::array<float, 31> halfBand {};
    // Newest first from the position on: each ring is stored twice over, so that the last 16
    // (31) samples are always one contiguous run.
    std::array<float, 32> upHistory {};
    std::array<float, 62> downHistory {};
    int upPosition = 0, downPosition = 0;
    double rmsCoef = 0.0, envelopeRelease = 0.0;

    CompCore core;
    CompCoreSettings applied;
    Character ch;

    double thresholdNow = -24.0, thresholdTarget = -24.0, ratioNow = 4.0, ratioTarget = 4.0;
    double thresholdStep = 0.0, ratioStep = 0.0;
    double pathMix = 0.0, pathMixTarget = 0.0, pathMixStep = 0.0;
    double amount = 0.0, amountTarget = 0.0, amountStep = 0.0;
    double slowAverage = 0.0, slowCoef = 0.0;
    double makeUpTarget = 0.0, makeUpCoef = 0.0, makeUpApplied = 0.0, makeUpAttack = 0.0, makeUpRelease = 0.0;
    double inputEnvelope = 0.0, envelopeDecay = 0.0;
    double startDelay = 0.0, fadeLength = 1.0;
    std::int64_t tickCounter = 0, sinceReset = 0;
    int character = 2;
    bool prepared = false, running = false, settingsApplied = false, pathMixInitialised = false;
    bool characterActive = false, makeUpSnap = false, published = false, publishedLast = false;
    float lastReduction = 0.0f;
    Publication pub;
};
} // namespace dsp
