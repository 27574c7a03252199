/*
 * Follows the level of a high-passed detector signal, decides between open and closed with
 * hysteresis and a hold time, and turns that into a smoothed gain per sample. computeGains stores
 * the gains and their count, and applyGains multiplies them in later, so it must follow a
 * computeGains call covering at least as many samples. A separate on/off mix fades the whole
 * effect towards unity gain. derive turns the settings into per-sample constants and has to run
 * whenever the settings or the sample rate change.
 */
#include "dsp/GateStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp
{
namespace
{
// Keeps the recursive high-pass state from decaying into very slow subnormal numbers.
float flushTiny (float v) noexcept
{
    return std::abs (v) < 1e-15f ? 0.0f : v;
}
} // namespace

GateStage::GateStage()
{
    follower.sampleRate = 48000.0;
    follower.setTimes (10.0, 100.0);
    derive();
}

void GateStage::derive() noexcept
{
    // Pole of the one-pole detector high-pass: 75 Hz at 48 kHz gives about 0.9902, and 0 Hz gives
    // 1.
    hpR = std::exp (-2.0 * std::numbers::pi * std::max ((double) params.sidechainHighPassHz, 0.0) / fs);
    floorGain = (float) std::pow (10.0, params.rangeDb / 20.0);
    // Opening is linear from the floor to 1: 0.3 ms at 48 kHz is 14.4 samples, a step of about
    // 0.069. The minimum of one sample avoids a division by zero.
    attackStep = (float) ((1.0 - floorGain) / std::max (params.attackMs * 0.001 * fs, 1.0));
    // Closing is a constant ratio, so it is linear in decibels: -90 dB over 100 ms at 48 kHz is
    // 4800 factors of about -0.019 dB each.
    releaseFactor = (float) std::pow ((double) floorGain, 1.0 / std::max (params.releaseMs * 0.001 * fs, 1.0));
    rampStep = (float) (1.0 / std::max (params.rampMs * 0.001 * fs, 1.0));
    holdSamples = (int) std::lround (params.holdMs * 0.001 * fs);
    follower.sampleRate = fs;
    follower.setTimes (params.detectAttackMs, params.detectReleaseMs);
}

bool GateStage::prepare (double sampleRate, int maxBlockSize, int numChannels)
{
    // Cleared first, so a rejected call leaves the gate refusing to compute or apply gains.
    prepared = false;
    if (maxBlockSize < 1 || numChannels < 1 || numChannels > 16)
        return false;
    fs = sampleRate > 1000.0 ? sampleRate : 48000.0;
    gainBuffer.assign ((size_t) maxBlockSize, 1.0f);
    maxChannels = numChannels;
    derive();
    gain = lastGain = floorGain;
    // A fresh gate starts fully bypassed and fades in over rampMs when switched on; reset keeps
    // the current mix instead.
    mix = 0.0f;
    follower.level = 0.0f;
    prevX = {};
    prevY = {};
    detectChannels = 0;
    open = false;
    hold = 0;
    gainCount = 0;
    outputGain = 1.0f;
    prepared = true;
    return true;
}

void GateStage::reset() noexcept
{
    if (! prepared)
        return;
    gain = lastGain = floorGain;
    follower.level = 0.0f;
    prevX = {};
    prevY = {};
    detectChannels = 0;
    open = false;
    hold = 0;
    gainCount = 0;
    outputGain = 1.0f + (lastGain - 1.0f) * mix;
}

// Only the derived constants change; the running gain, hold count and follower level carry on from
// where they are.
void GateStage::setParameters (const Parameters& p) noexcept
{
    params = p;
    derive();
}

// Jumps the mix without its ramp. The stored gains are not rewritten, only the reported output
// gain.
void GateStage::setEnabledNow (bool on) noexcept
{
    mix = on ? 1.0f : 0.0f;
    outputGain = 1.0f + (lastGain - 1.0f) * mix;
}

float GateStage::step (float level, float target, float openLevel, float closeLevel) noexcept
{
    const float in = std::abs (level);
    float& s = follower.level;
    const float coef = s < in ? follower.attackCoef : follower.releaseCoef;
    // One-pole move towards the input magnitude, using the attack coefficient while rising and the
    // release coefficient otherwise.
    s = (s - in) * coef + in;

    if (! open)
    {
        if (s > openLevel)
        {
            open = true;
            hold = holdSamples;
        }
    }
    else if (s < closeLevel)
    {
        // With a hold of 3 samples the gate closes on the third one below the close level. Any
        // return to that level or above reloads the full count, even without reaching the open
        // level.
        if (--hold < 1)
            open = false;
    }
    else
    {
        hold = holdSamples;
    }

    const float aim = open ? 1.0f : floorGain;
    // The min and max land the gain exactly on its aim, so it settles instead of hovering around
    // it.
    if (gain < aim)
        gain = std::min (gain + attackStep, aim);
    else if (gain > aim)
        gain = std::max (gain * releaseFactor, aim);

    if (mix < target)
        mix = std::min (mix + rampStep, target);
    else if (mix > target)
        mix = std::max (mix - rampStep, target);

    // A mix of 0 gives unity whatever the gate does; a gain of 0.25 at half mix gives 0.625.
    return 1.0f + (gain - 1.0f) * mix;
}

bool GateStage::computeGains (const float* const* channels, int numChannels, int numSamples, bool on,
                              float thresholdDb) noexcept
{
    if (numChannels < 0 || numSamples < 0 || ! prepared || numChannels > maxChannels
        || (int) gainBuffer.size() < numSamples)
        return false;
    if (numSamples == 0)
        return true;

    detectChannels = std::min (numChannels, 2);
    for (int c = detectChannels; c < 2; ++c)
        prevX[(size_t) c] = prevY[(size_t) c] = 0.0f;
    // Withdraws the previous block's gains until this one is complete, so applyGains cannot use
    // stale values.
    gainCount = 0;

    const float target = on ? 1.0f : 0.0f;
    const float threshold = std::isfinite (thresholdDb) ? thresholdDb : -50.0f;
    // The two powers are recomputed only when an input changes. A threshold of -50 dB with 6 dB
    // hysteresis opens above about 0.00316 and closes below about 0.00158.
    if (! levelsKnown || threshold != levelsThresholdDb || params.hysteresisDb != levelsHysteresisDb)
    {
        openLevelKept = (float) std::pow (10.0, threshold / 20.0);
        closeLevelKept = (float) std::pow (10.0, (threshold - params.hysteresisDb) / 20.0);
        levelsThresholdDb = threshold;
        levelsHysteresisDb = params.hysteresisDb;
        levelsKnown = true;
    }
    const float openLevel = openLevelKept, closeLevel = closeLevelKept;

    // Without a detector the state still releases, holds and ramps in time, but no gains are
    // stored, so gainCount stays 0.
    if (detectChannels == 0)
    {
        for (int k = 0; k < numSamples; ++k)
        {
            const float s0 = follower.level, g0 = gain, m0 = mix;
            const int h0 = hold;
            const bool o0 = open;
            // The decay happens here; step then gets the follower's own level as its input and
            // leaves it in place, so it falls once per sample.
            follower.level *= follower.releaseCoef;
            step (follower.level, target, openLevel, closeLevel);
            if (! std::isfinite (follower.level))
                break;
            // Once a step changes nothing, the remaining ones would not either. The hold count is
            // compared too, so a running hold is not cut short.
            if (follower.level == s0 && gain == g0 && mix == m0 && hold == h0 && open == o0)
                break;
        }
        follower.snap();
        lastGain = gain;
        outputGain = 1.0f + (gain - 1.0f) * mix;
        return true;
    }

    const float clip = params.sidechainClip;
    const float r = (float) hpR;
    for (int k = 0; k < numSamples; ++k)
    {
        float y[2] = { 0.0f, 0.0f };
        for (int c = 0; c < detectChannels; ++c)
        {
            float x = channels[c][k];
            if (! std::isfinite (x))
                x = 0.0f;
            x = std::clamp (x, -clip, clip);
            // First-order high-pass: the input difference plus the decayed previous output, which
            // removes DC and rumble from the detector only.
            float v = x - prevX[(size_t) c] + r * prevY[(size_t) c];
            if (! std::isfinite (v))
                v = 0.0f;
            prevX[(size_t) c] = flushTiny (x);
            prevY[(size_t) c] = flushTiny (v);
            y[c] = v;
        }
        float level = std::abs (y[0]);
        if (detectChannels == 2)
            level = params.combineMode == 0 ? std::max (std::abs (y[0]), std::abs (y[1]))
                                            : std::sqrt ((y[0] * y[0] + y[1] * y[1]) * 0.5f);
        gainBuffer[(size_t) k] = step (level, target, openLevel, closeLevel);
    }

    follower.snap();
    lastGain = gain;
    outputGain = gainBuffer[(size_t) numSamples - 1];
    gainCount = numSamples;
    return true;
}

bool GateStage::applyGains (float* const* channels, int numChannels, int numSamples) const noexcept
{
    if (numChannels < 0 || numSamples < 0 || ! prepared || numChannels > maxChannels)
        return false;
    if (numChannels == 0)
        return true;
    // Refuses to multiply by more gains than the last computeGains stored.
    if (gainCount < numSamples)
        return false;
    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < numSamples; ++k)
            channels[c][k] *= gainBuffer[(size_t) k];
    return true;
}
} // namespace dsp
