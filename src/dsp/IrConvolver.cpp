/*
 * Converts an impulse response to the convolver's own rate and hands it to the partitioned engine.
 * prepare() must come first, since it fixes that rate and discards a waiting impulse. setImpulse()
 * tries to load at once; if the engine refuses, the taps stay in pendingIr and applyPending()
 * tries again. process() runs only with a ready engine and leaves the audio untouched when it
 * returns false.
 */
#include "dsp/IrConvolver.h"

#include "dsp/Resampler.h"

#include <algorithm>
#include <cmath>

namespace dsp
{
bool IrConvolver::prepare (double newSampleRate, int newMaxBlock, int channels, double maxIrSeconds)
{
    prepared = false;
    pending = false;
    pendingCount = 0;
    pendingLength = 0;
    if ((channels != 1 && channels != 2) || ! (newSampleRate > 0.0 && newSampleRate <= 3000000.0))
        return false;
    sampleRate = newSampleRate;
    channelCount = channels;
    maxBlock = std::max (1, newMaxBlock);
    if (std::isnan (maxIrSeconds) || maxIrSeconds < 0.0)
        return false;
    const double samples = std::ceil (sampleRate * maxIrSeconds);
    // The cap of 2^24 samples also keeps the cast defined for an infinite duration; 0.5 s at 48000
    // Hz gives 24000.
    const int maxLength = samples > 0.0 ? static_cast<int> (std::min (samples, 16777216.0)) : 0;
    const int fade = std::max (1L, std::lround (sampleRate * 0.05));
    pendingIr.clear();
    prepared = engine.setup (maxLength, fade, channels);
    return prepared;
}

void IrConvolver::setImpulse (const float* const* irChannels, int /*channelCount*/, int length, double irSampleRate)
{
    if (irChannels == nullptr || length < 1 || irChannels[0] == nullptr)
        return;
    const float* ir = irChannels[0];
    std::vector<float> taken;
    double gain = 1.0;
    // A rate below 8000 Hz, not finite or within a millionth of the own rate leaves the taps
    // unscaled and unresampled.
    const bool resample = irSampleRate >= 8000.0 && std::isfinite (irSampleRate)
                          && std::abs (irSampleRate - sampleRate) > std::max (sampleRate, irSampleRate) * 1e-6;
    if (resample)
    {
        taken = resampleWindowedSinc (ir, length, irSampleRate, sampleRate, { 32, 8.0, 0.95 });
        // Going from 96000 to 48000 Hz halves the number of taps, so each is doubled to keep their
        // sum and thus the filter's level.
        const double ratio = irSampleRate / sampleRate;
        gain = irSampleRate > 0.0 && sampleRate > 0.0 && std::isfinite (ratio) ? ratio : 1.0;
    }
    else
    {
        taken.assign (ir, ir + length);
    }
    if (taken.empty())
        return;
    const float g = static_cast<float> (gain);
    for (float& x : taken)
        x *= g;

    pendingIr.clear();
    pendingIr.push_back (std::move (taken));
    pendingCount = 1;
    pendingLength = static_cast<int> (pendingIr[0].size());
    irGain = g;
    irGainDb = std::isfinite (irGain) ? 20.0f * std::log10 (std::max (irGain, 1e-20f)) : irGain;
    pending = true;
    if (prepared && loadPending())
        pending = false;
}

bool IrConvolver::loadPending()
{
    // One pending channel stands for every engine channel; two serve their own.
    const float* irs[2] = { pendingIr[0].data(), pendingIr[pendingCount > 1 ? 1 : 0].data() };
    return engine.loadImpulse (irs, 2, pendingLength);
}

bool IrConvolver::applyPending()
{
    if (! pending)
        return true;
    if (! prepared)
        return false;
    if (loadPending())
        pending = false;
    return ! pending;
}

bool IrConvolver::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! prepared || numChannels < 0 || numSamples < 0 || ! engine.isReady() || numChannels != channelCount)
        return false;
    if (numSamples == 0)
        return true;
    if (channels == nullptr)
        return false;
    for (int c = 0; c < numChannels; ++c)
        if (channels[c] == nullptr)
            return false;
    engine.process (channels, numSamples);
    return true;
}
} // namespace dsp
