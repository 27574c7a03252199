#pragma once

#include "dsp/FixedDelayLine.h"
#include "dsp/LimitStage.h"

#include <algorithm>

namespace dunmere
{
// The output limiter as the chain drives it. The stage itself only limits; when the limiter is
// off (or fading) the signal still needs its latency, so a plain delay of the same length
// stands beside it.
class LimiterStage
{
public:
    // Fixed settings: 1 ms look-ahead, factor 4, 16 taps per phase. Returns the latency.
    int prepare (double sampleRate, int maxBlock, int channels)
    {
        dsp::LimitConfig config;
        config.lookAheadMs = 1.0;
        config.factor = 4;
        config.tapsPerPhase = 16;
        if (! stage.prepare (sampleRate, maxBlock, channels, config))
            return -1;
        delay.prepare (channels, maxBlock, stage.latency() + 1);
        delay.clear();
        return stage.latency();
    }

    // Audio thread: forgets the signal heard so far.
    void reset() noexcept
    {
        stage.reset();
        delay.clear();
    }

    void setThreshold (float db) noexcept
    {
        auto settings = stage.getSettings();
        settings.ceilingDb = db;
        stage.setSettings (settings);
    }

    void process (float* const* channels, int numChannels, int n) noexcept { stage.process (channels, numChannels, n); }

    // The look-ahead delay alone, in place.
    void delayOnly (float* const* channels, int numChannels, int n) noexcept
    {
        const int c = std::min (numChannels, delay.getChannels());
        delay.process (channels, c, n, stage.latency());
        for (int ch = 0; ch < c; ++ch)
            std::copy_n (delay.output (ch), n, channels[ch]);
    }

    // Only keeps the look-ahead delay's history current (its output is not wanted).
    void feedDelay (const float* const* channels, int numChannels, int n) noexcept
    {
        delay.process (channels, std::min (numChannels, delay.getChannels()), n, stage.latency());
    }

    // Gain reduction in dB (0 or below).
    float gainReduction() const noexcept { return std::min (0.0f, std::min (stage.getFastGainDb(), stage.getSlowGainDb())); }

private:
    dsp::LimitStage stage;
    dsp::FixedDelayLine delay;
};
} // namespace dunmere
