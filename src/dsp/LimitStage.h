#pragma once

#include "dsp/Oversampler.h"

#include <array>
#include <cstdint>
#include <vector>

namespace dsp
{
// Sizing of the limiter, fixed at preparation.
struct LimitConfig
{
    double lookAheadMs = 1.0;
    int factor = 4;
    int tapsPerPhase = 16;
};

// Run-time settings; a double that is not finite takes its default.
struct LimitSettings
{
    double ceilingDb = -1.0;     // clamped to [-200, 60]
    double releaseMs = 100.0;    // fast gain state
    bool dualRelease = false;    // adds the slow (held) gain state
    double slowReleaseMs = 200.0;
    bool clipEnabled = false;    // instantaneous soft clipper above the ceiling
    double clipOffsetDb = 1.0;   // clamped to [0, 12]
    double kneeDb = 0.0;         // clamped to [0, 1]
};

// Sliding maximum over the last 'length' pushes (monotone queue, amortised constant time).
class PeakWindow
{
public:
    void size (int capacity);
    void setLength (int n) noexcept { length = n; }
    int getCapacity() const noexcept { return capacity; }
    int getLength() const noexcept { return length; }
    void clear() noexcept;

    void push (float v) noexcept
    {
        if (stale)
            rebuild();
        while (count > 0 && stamps[(std::size_t) head] <= now - length)
        {
            head = head + 1 == capacity ? 0 : head + 1;
            --count;
        }
        append (v);
        remember (v);
    }
    float max() const noexcept { return stale ? staleMax : (count > 0 ? values[(std::size_t) head] : 0.0f); }
    // push (v[i]) then maxOut[i] = max() for each i. While every value since clear() is 0 or
    // more, the maxima come from block-wise running maxima (no branch on the data) and the
    // queue is rebuilt from the values kept when push() next needs it; scratch holds
    // 3 * (capacity + n) floats.
    void pushAll (const float* v, int n, float* maxOut, float* scratch) noexcept;

private:
    // Drops the queued values v outlasts and queues v as the newest.
    void append (float v) noexcept
    {
        while (count > 0)
        {
            const int last = tail == 0 ? capacity - 1 : tail - 1;
            if (v < values[(std::size_t) last])
                break;
            tail = last;
            --count;
        }
        values[(std::size_t) tail] = v;
        stamps[(std::size_t) tail] = now;
        tail = tail + 1 == capacity ? 0 : tail + 1;
        ++count;
        ++now;
    }
    void remember (float v) noexcept
    {
        recent[(std::size_t) recentPos] = v;
        recentPos = recentPos + 1 == capacity ? 0 : recentPos + 1;
        allNonNegative = allNonNegative && v >= 0.0f;
    }
    void rebuild() noexcept;
    void pushQueued (const float* v, int n, float* maxOut) noexcept;

    int capacity = 0, length = 0;
    std::vector<float> values;
    std::vector<std::int64_t> stamps;
    int head = 0, tail = 0, count = 0;
    std::int64_t now = 0;
    // The last 'capacity' values pushed (zeros before the first), oldest at recentPos.
    std::vector<float> recent;
    int recentPos = 0;
    bool allNonNegative = true, stale = false;
    float staleMax = 0.0f;
};

// Look-ahead peak limiter at a raised sample rate, so that peaks between the base-rate
// samples are caught, with an optional instantaneous soft clipper a little above the ceiling.
class LimitStage
{
public:
    static constexpr int maxChannels = 16;
    static constexpr int maxBlockLimit = 1048576;
    static constexpr int histogramBins = 128; // 0.1 dB each

    struct Statistics
    {
        std::int64_t clippedSamples = 0, examinedSamples = 0, clipEvents = 0, clippedSamples2 = 0;
        std::int64_t longestRun = 0, currentRun = 0;
        float maxReductionDb = 0.0f;
        std::array<std::int64_t, histogramBins> histogram {};
    };

    LimitStage() = default;

    // False (and unprepared, latency 0) for a rate, block size, channel count or config it
    // does not support.
    bool prepare (double sampleRate, int maxBlock, int channels, const LimitConfig& config = {});
    void setSettings (const LimitSettings& settings) noexcept;
    void reset() noexcept;
    // Limits the block in place; false (untouched) for bad arguments or an unprepared stage.
    bool process (float* const* channelData, int numChannels, int numSamples) noexcept;
    // Base-rate samples from input to output.
    int latency() const noexcept { return prepared ? lookAheadSamples + tapsPerPhase - 1 : 0; }

    // coef = exp(-1 / max(8 L, ms * fs * L / 1000)); also gives the time constant realised.
    void setReleaseTime (double ms, float& coef, double& effectiveMs) const noexcept;
    void applyCeiling (double dB) noexcept;

    // Silent input into a stage whose every history holds zeros, with the gains at 0 dB, no
    // glide under way and no dual release: running would only write zeros over zeros, so the
    // chunk is passed as it is and only the counters move, bit for bit as running. On by default.
    void setRestWhenSilent (bool on) noexcept { restWhenSilent = on; }
    // Every chunk of the last block was such a rest.
    bool isResting() const noexcept { return resting; }

    bool isPrepared() const noexcept { return prepared; }
    int getLookAheadSamples() const noexcept { return lookAheadSamples; }
    int getFactor() const noexcept { return factor; }
    double getCurrentCeilingDb() const noexcept { return currentCeilingDb; }
    double getTargetCeilingDb() const noexcept { return targetCeilingDb; }
    double getClipCeilingDb() const noexcept { return clipCeilingDb; }
    float getClipCeilingLin() const noexcept { return clipCeilingLin; }
    float getFastGainDb() const noexcept { return fastGainDb; }
    float getSlowGainDb() const noexcept { return slowGainDb; }
    float getReleaseCoef() const noexcept { return releaseCoef; }
    double getReleaseMsEffective() const noexcept { return releaseMsEffective; }
    double getSlowReleaseMsEffective() const noexcept { return slowReleaseMsEffective; }
    float getBlockPeak() const noexcept { return blockPeak; }
    const Statistics& statistics() const noexcept { return stats; }
    const LimitSettings& getSettings() const noexcept { return settings; }
    // The raised-rate samples of the last chunk, after the gain, before coming back down.
    const float* raisedSamples (int channel) const noexcept { return work[(std::size_t) channel].data(); }

private:
    void glideCeiling() noexcept;
    void processChunk (float* const* channelData, int numChannels, int numSamples) noexcept;
    bool restChunk (float* const* channelData, int numChannels, int numSamples) noexcept;

    double sampleRate = 48000.0;
    int channels = 0, tapsPerPhase = 16, factor = 4, maxBlock = 0;
    bool prepared = false;
    LimitSettings settings;
    Oversampler oversampler;
    std::vector<std::vector<float>> work;
    std::vector<float> peaks, gains; // per raised sample of a chunk
    std::vector<float> windowScratch;
    std::array<float*, maxChannels> workPtr {};
    DelayLineBank lookAhead;
    PeakWindow peakWindow, reductionWindow, holdWindow;
    int lookAheadSamples = 0;
    double targetCeilingDb = -1.0;
    float releaseCoef = 0.0f, slowReleaseCoef = 0.0f;
    double releaseMsEffective = 0.0, slowReleaseMsEffective = 0.0;
    bool dualRelease = false;
    float blockPeak = 0.0f;
    int lastChannels = 0;
    int holdLength = 0, holdCount = 0;
    float fastGainDb = 0.0f, slowGainDb = 0.0f;
    bool clipEnabled = false;
    float clipCeilingLin = 1.0f, kneeWidth = 0.0f, kneeScale = 0.0f;
    double clipCeilingDb = 0.0, targetClipCeilingDb = 0.0, clipOffsetDb = 1.0, kneeDb = 0.0;
    double currentCeilingDb = -1.0, ceilingGlideCoef = 0.0;
    bool ceilingJump = true;
    Statistics stats;
    float lastWindowMax = 0.0f, lastWindowMaxDb = -240.0f, lastAppliedDb = 0.0f, lastGain = 1.0f;
    // Base-rate samples of exact +0 input after which the oversampler, the look-ahead and the
    // peak window hold nothing else.
    static constexpr int silentRunCap = 1 << 30;
    int restLength = 0, silentRun = silentRunCap;
    bool restWhenSilent = true, resting = false, workSilent = false;
};

// Fixed delay keeping an unlimited copy of the signal in step with the limiter.
class LimitAlignDelay
{
public:
    void prepare (int length, int channels);
    // With outputs, writes each channel delayed by 'length' (in place allowed); without, only
    // keeps the rings current.
    void process (const float* const* inputs, float* const* outputs, int numChannels, int numSamples) noexcept;
    int getLength() const noexcept { return length; }

private:
    int length = 0, position = 0;
    std::vector<std::vector<float>> rings;
};
} // namespace dsp
