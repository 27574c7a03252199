/*
 * Adds a reverb signal to the caller's buffers, leaving the dry samples in place. process checks
 * its arguments, cuts the block into pieces no longer than maxBlock and hands each to
 * processSubBlock, which fades the input, runs the tank, an optional modulated delay, the
 * pre-delay and the high-pass, then sums the result into the output. prepare must have succeeded
 * first, since it sizes the lines and scratch buffers. The setters turn parameters into tank
 * targets, filter coefficients and the tail estimate. Once the stage is off and holdsOnlyZeros
 * confirms that its state is empty, restSubBlock replaces the signal path and moves the same
 * counters.
 */
#include "dsp/ReverbStage.h"

#include "dsp/ApproxEqual.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace dsp
{
namespace
{
struct Voicing
{
    // roomBase is the room size at a decay of 1; roomSizeFor shifts it for other decays.
    float roomBase, damping, width;
};

// Ambience, Room, Hall, Plate, Spring, Modulated.
constexpr Voicing voicings[ReverbStage::numTypes] = {
    { 0.15f, 0.85f, 0.9f }, { 0.35f, 0.5f, 0.8f }, { 0.85f, 0.3f, 1.0f },
    { 0.6f, 0.15f, 1.0f },  { 0.25f, 0.7f, 0.45f }, { 0.7f, 0.25f, 1.0f },
};

// Used for the phase step in both processSubBlock and restSubBlock, which must add the same float
// to stay in step.
constexpr float modRateHz = 0.45f;
constexpr float twoPi = 6.2831855f;

// Takes at most maxStep towards the target and never passes it: from 200 to 240 with a step of 64
// gives 240, from 10 gives 74.
inline int moveToward (int pos, int target, int maxStep) noexcept
{
    return pos < target ? std::min (target, pos + maxStep) : std::max (target, pos - maxStep);
}
} // namespace

ReverbStage::ReverbStage()
{
    highPass.init (44100.0, 2);
    highPass.a1 = highPass.a2 = highPass.a3 = 0.0;
    highPass.m0 = 1.0;
    highPass.m1 = highPass.m2 = 0.0;
    // Gives getTailSeconds a value before prepare. The defaults give a feedback of 0.798, about
    // 31.6 passes of the longest comb and so about 1.18 s.
    updateTail();
}

bool ReverbStage::prepare (double newRate, int newMaxBlock, int newChannels)
{
    // Cleared first, so that a refused call leaves process refusing as well. The negated range
    // test below also turns away a NaN rate.
    prepared = false;
    if (! (newRate >= 1000.0 && newRate <= 768000.0) || newMaxBlock <= 0 || (newChannels != 1 && newChannels != 2))
        return false;

    maxBlock = std::min (newMaxBlock, maxBlockLimit);
    sampleRate = newRate;
    channels = newChannels;
    highPass.init (sampleRate, 2);
    // Must follow init, because the coefficients are computed from the rate held in the filter.
    updateHighPass();
    applyType();
    tank.setSampleRate (sampleRate);
    tank.clearChannel (0);
    tank.clearChannel (1);

    // Room for the longest pre-delay, 100 ms, plus a margin that keeps the read offset below the
    // line length: at 48000 Hz the line has 4808 slots and the delay is at most 4800.
    const auto predelayLength = (std::size_t) std::ceil (0.1 * sampleRate) + 8;
    // The modulated delay reaches 12 + 3 = 15 ms, so 20 ms holds it at every accepted rate.
    const auto modLength = (std::size_t) std::ceil (0.02 * sampleRate) + 8;
    for (std::size_t c = 0; c < 2; ++c)
    {
        work[c].assign ((std::size_t) maxBlock, 0.0f);
        wet[c].assign ((std::size_t) maxBlock, 0.0f);
        predelayLine[c].assign (predelayLength, 0.0f);
        modLine[c].assign (modLength, 0.0f);
        channelActive[c] = false;
    }
    predelayWrite = modWrite = 0;
    lfoPhase = 0.0f;
    wetCount = 0;
    highPass.clearState();
    flushCounter = 0;
    // Makes the next sub-block start at its target gain instead of ramping from an old position.
    fadeReady = false;
    clean = true;
    // 5 ms rounded to whole samples, 240 at 48000 Hz. At least 1, so the division below is
    // defined.
    fadeLength = std::max (1, (int) (sampleRate * 0.005 + 0.5));
    fadeStep = 1.0f / (float) fadeLength;
    prepared = true;
    return true;
}

void ReverbStage::reset() noexcept
{
    tank.resetSmoothing (tank.getSampleRate());
    fadeReady = false;
    // Nothing has run since the last clear, so the lines and clocks are already zero and the
    // costly fills can be skipped.
    if (clean)
        return;
    clean = true;
    tank.clearChannel (0);
    tank.clearChannel (1);
    highPass.clearState();
    flushCounter = 0;
    for (std::size_t c = 0; c < 2; ++c)
    {
        std::fill (predelayLine[c].begin(), predelayLine[c].end(), 0.0f);
        std::fill (modLine[c].begin(), modLine[c].end(), 0.0f);
        channelActive[c] = false;
    }
    predelayWrite = modWrite = 0;
    lfoPhase = 0.0f;
}

void ReverbStage::setType (int newType) noexcept
{
    if (newType < 0 || newType >= numTypes || newType == type)
        return;
    type = newType;
    applyType();
}

void ReverbStage::setDecay (float value) noexcept
{
    if (! std::isfinite (value))
        return;
    // Clamped before the comparison, so repeating an out-of-range value counts as no change: 5
    // becomes 2 and matches a stored 2.
    value = std::clamp (value, 0.5f, 2.0f);
    if (approximatelyEqual (value, decay))
        return;
    decay = value;
    applyType();
}

void ReverbStage::setPredelayMs (float value) noexcept
{
    if (! std::isfinite (value))
        return;
    value = std::clamp (value, 0.0f, 100.0f);
    if (approximatelyEqual (value, predelayMs))
        return;
    // No line is resized here; processSubBlock derives the read offset from this value each time
    // it runs.
    predelayMs = value;
    updateTail();
}

void ReverbStage::setHighPassHz (float value) noexcept
{
    if (! std::isfinite (value) || approximatelyEqual (value, highPassHz))
        return;
    // Stored as given. The limit depends on the sample rate, so updateHighPass applies it and a
    // later prepare can work from the original request.
    highPassHz = value;
    updateHighPass();
}

void ReverbStage::setMix (float value) noexcept
{
    if (std::isfinite (value))
        mix = std::clamp (value, 0.0f, 1.0f);
}

// Each doubling of the decay adds 0.25 to the room size: Room goes from 0.35 to 0.6 at a decay of
// 2. Hall would reach 1.1 and is held at 0.98, which keeps the comb feedback at about 0.974, below
// the 1 at which the tail would no longer die away.
float ReverbStage::roomSizeFor() const noexcept
{
    const double r = voicings[type].roomBase + 0.25 * fastmath::log2 (decay);
    return (float) std::clamp (r, 0.05, 0.98);
}

void ReverbStage::applyType() noexcept
{
    ReverbTank::Settings s;
    s.roomSize = roomSizeFor();
    s.damping = voicings[type].damping;
    s.width = voicings[type].width;
    // The tank multiplies this by 3, giving a wet level of 1. Its dry level is zero because
    // processSubBlock adds the wet signal to the dry samples itself; anything else would count the
    // dry signal twice.
    s.wetLevel = 1.0f / 3.0f;
    s.dryLevel = 0.0f;
    s.freezeMode = 0.0f;
    tank.setSettings (s);
    updateTail();
}

void ReverbStage::updateTail() noexcept
{
    // Must match the feedback mapping in ReverbTank::setSettings, or the reported tail drifts from
    // the real one. The next step counts the passes until the level falls to 0.001, with one more
    // for the first trip through the line.
    const double feedback = roomSizeFor() * 0.28 + 0.7;
    // 1640 / 44100: the longest comb line in seconds.
    const double rings = fastmath::log2 (0.001) / fastmath::log2 (feedback) + 1.0;
    tailSeconds = (float) (rings * 0.037188208616780044 + predelayMs * 0.001);
}

void ReverbStage::updateHighPass() noexcept
{
    const double rate = highPass.sampleRate;
    // The upper limit keeps the tangent below its pole at half the sample rate, the lower one
    // keeps g above zero.
    const double f = std::min (0.49 * rate, std::max (1.0, (double) highPassHz));
    const double g = std::tan (3.141592653589793 * f / rate);
    // The inverse of the filter's Q, which is therefore about 0.7071.
    const double k = 1.4142271248762552;
    highPass.a1 = 1.0 / (1.0 + g * (g + k));
    highPass.a2 = g * highPass.a1;
    highPass.a3 = g * highPass.a2;
    // High-pass mix: the input minus k times the band-pass minus the low-pass.
    highPass.m0 = 1.0;
    highPass.m1 = -k;
    highPass.m2 = -1.0;
}

// Empties one channel while the other may go on sounding, so the write positions and LFO phase
// that both share are left alone.
void ReverbStage::silenceChannel (int c) noexcept
{
    tank.clearChannel (c);
    highPass.ic1[c] = highPass.ic2[c] = 0.0f;
    std::fill (predelayLine[(std::size_t) c].begin(), predelayLine[(std::size_t) c].end(), 0.0f);
    std::fill (modLine[(std::size_t) c].begin(), modLine[(std::size_t) c].end(), 0.0f);
    channelActive[(std::size_t) c] = false;
}

bool ReverbStage::process (float* const* channelData, int numChannels, int numSamples, bool enabled) noexcept
{
    if (! prepared || numChannels < 0 || numSamples < 0 || numChannels > channels
        || (numChannels > 0 && channelData == nullptr))
        return false;
    if (numSamples == 0)
        return true;
    // Every pointer is checked before any state moves, so a refused call changes neither audio nor
    // stage.
    for (int c = 0; c < numChannels; ++c)
        if (channelData[c] == nullptr)
            return false;

    // A channel missing from this call loses its tail, which would otherwise sound again, out of
    // date, when the channel returns. The flag saves clearing it on every call.
    for (int c = numChannels; c < channels; ++c)
        if (channelActive[(std::size_t) c])
            silenceChannel (c);

    if (numChannels == 0)
    {
        // No audio is stored here, but the clocks below move, and reset restores those only when
        // this flag is false.
        clean = false;
        wetCount = 0;
        tank.damping.skip (numSamples);
        tank.feedback.skip (numSamples);
        tank.dryGain.skip (numSamples);
        tank.wetGain1.skip (numSamples);
        tank.wetGain2.skip (numSamples);
        const int target = enabled ? fadeLength : 0;
        if (! fadeReady)
        {
            fadePos = target;
            fadeReady = true;
        }
        fadePos = moveToward (fadePos, target, numSamples);
        if (type == modulated)
        {
            lfoPhase = (float) std::fmod ((double) lfoPhase + numSamples * (0.45 / sampleRate), 1.0);
            // The sum is formed in 64 bits, since a large block could overflow an int before the
            // remainder is taken.
            modWrite = (int) ((modWrite + (long long) numSamples) % (long long) modLine[0].size());
        }
        predelayWrite = (int) ((predelayWrite + (long long) numSamples) % (long long) predelayLine[0].size());
        flushCounter = (flushCounter + numSamples % 64) % 64;
        return true;
    }

    // work and wet hold maxBlock samples, so 1000 samples with a maxBlock of 512 run as 512 and
    // 488. getWet then shows only the last 488.
    for (int offset = 0; offset < numSamples; offset += maxBlock)
        processSubBlock (channelData, numChannels, offset, std::min (maxBlock, numSamples - offset), enabled);
    return true;
}

void ReverbStage::processSubBlock (float* const* channelData, int numChannels, int offset, int length,
                                   bool enabled) noexcept
{
    clean = false;
    wetCount = length;
    for (int c = 0; c < numChannels; ++c)
        channelActive[(std::size_t) c] = true;

    // Input fade: the tail rings on when switched off, only what enters is faded.
    const int target = enabled ? fadeLength : 0;
    if (! fadeReady)
    {
        fadePos = target;
        fadeReady = true;
    }
    for (int c = 0; c < numChannels; ++c)
    {
        const float* in = channelData[c] + offset;
        float* w = work[(std::size_t) c].data();
        // The fade has settled, so samples are copied or silenced without a gain. Non-finite input
        // becomes zero, as it would otherwise circulate in the feedback lines.
        if (fadePos == target)
        {
            for (int i = 0; i < length; ++i)
                w[i] = (enabled && std::isfinite (in[i])) ? in[i] : 0.0f;
            continue;
        }
        // Each channel ramps a copy from the same start and the member moves once after the loop,
        // so both channels receive the same gains.
        int pos = fadePos;
        for (int i = 0; i < length; ++i)
        {
            pos += pos < target ? 1 : (pos > target ? -1 : 0);
            const float x = in[i];
            // Writes a true +0 at the bottom of the fade; multiplying a negative sample by zero
            // would give -0. At the top the sample passes unscaled, because fadeLength times
            // fadeStep need not round to exactly 1.
            if (pos == 0 || ! std::isfinite (x))
                w[i] = 0.0f;
            else if (pos == fadeLength)
                w[i] = x;
            else
                w[i] = (float) pos * fadeStep * x;
        }
    }
    fadePos = moveToward (fadePos, target, length);

    // Off and faded out, nothing enters: once every line and filter holds exact zeros the wet
    // signal stays +0, and running would only move the clocks.
    if (! enabled && fadePos == 0 && restWhenSilent)
    {
        if (! resting)
        {
            // holdsOnlyZeros may read every line in full, so it runs at most once per 0.1 s of
            // audio, or 4800 samples at 48000 Hz. A counter of zero makes the first silent
            // sub-block look at once.
            restCheck -= length;
            if (restCheck <= 0)
            {
                restCheck = (int) (0.1 * sampleRate);
                resting = holdsOnlyZeros();
            }
        }
        if (resting)
        {
            restSubBlock (channelData, numChannels, offset, length);
            return;
        }
    }
    else
    {
        // Input may enter again, so the earlier finding no longer holds and the lines must be
        // scanned anew before the next rest.
        resting = false;
        restCheck = 0;
    }

    if (tank.isReady())
    {
        if (numChannels == 1)
            tank.processMono (work[0].data(), length);
        else
            tank.processStereo (work[0].data(), work[1].data(), length);
    }

    if (type == modulated)
    {
        const int modLength = (int) modLine[0].size();
        const float phaseStep = (float) (modRateHz / sampleRate);
        const float centre = (float) (sampleRate * 0.012);
        for (int i = 0; i < length; ++i)
        {
            lfoPhase += phaseStep;
            if (lfoPhase >= 1.0f)
                lfoPhase -= 1.0f;
            for (int c = 0; c < numChannels; ++c)
            {
                auto& line = modLine[(std::size_t) c];
                float& w = work[(std::size_t) c][(std::size_t) i];
                line[(std::size_t) modWrite] = w;
                // The second channel runs a quarter cycle ahead, so the two sides wobble
                // differently.
                const float angle = (lfoPhase + (c == 1 ? 0.25f : 0.0f)) * twoPi;
                const double s = fastmath::sin (angle);
                // The delay swings between 9 and 15 ms, or 432 to 720 samples at 48000 Hz.
                double pos = (double) modWrite - ((double) centre + (double) (float) (s * sampleRate * 0.003));
                while (pos < 0.0)
                    pos += modLength;
                const int idx = (int) pos;
                const float t = (float) (pos - idx);
                const int next = idx + 1 >= modLength ? 0 : idx + 1;
                // Linear interpolation between neighbouring slots; t is the weight of the newer
                // one.
                w = (1.0f - t) * line[(std::size_t) idx] + t * line[(std::size_t) next];
            }
            if (++modWrite >= modLength)
                modWrite = 0;
        }
    }

    const int lineLength = (int) predelayLine[0].size();
    // Truncated to whole samples: 12.5 ms at 44100 Hz is 551.25 and becomes 551.
    const int delay = (int) (predelayMs * 0.001 * sampleRate);
    const float gain = mix;
    for (int i = 0; i < length; ++i)
    {
        int read = predelayWrite - delay; // delay < lineLength
        if (read < 0)
            read += lineLength;
        for (int c = 0; c < numChannels; ++c)
        {
            auto& line = predelayLine[(std::size_t) c];
            // Written before the read below, so that a delay of zero returns the current sample.
            line[(std::size_t) predelayWrite] = work[(std::size_t) c][(std::size_t) i];
            wet[(std::size_t) c][(std::size_t) i] = highPass.tick (c, line[(std::size_t) read]) * gain;
        }
        if (++predelayWrite >= lineLength)
            predelayWrite = 0;
        // The count carries over between sub-blocks, so the flush falls on the same samples
        // however the audio is divided.
        if (++flushCounter >= 64)
        {
            flushCounter = 0;
            highPass.flush();
        }
    }
    highPass.guardNonFinite();

    // x - x is +0 for a finite x and NaN otherwise, so the sums stay finite exactly when every
    // wet sample is; eight running sums keep the additions independent.
    std::array<float, 8> checks {};
    for (int c = 0; c < numChannels; ++c)
    {
        const float* w = wet[(std::size_t) c].data();
        int i = 0;
        for (; i + 8 <= length; i += 8)
            for (int k = 0; k < 8; ++k)
                checks[(std::size_t) k] += w[i + k] - w[i + k];
        for (; i < length; ++i)
            checks[0] += w[i] - w[i];
    }
    float check = 0.0f;
    for (float v : checks)
        check += v;

    if (std::isfinite (check))
    {
        for (int c = 0; c < numChannels; ++c)
        {
            float* out = channelData[c] + offset;
            const float* w = wet[(std::size_t) c].data();
            for (int i = 0; i < length; ++i)
                out[i] += w[i];
        }
    }
    else
    {
        // clean was set to false on entry, so this does the full clear. The output keeps its dry
        // samples, and wet is zeroed so that getWet does not hand out the bad values.
        reset();
        for (int c = 0; c < numChannels; ++c)
            std::fill_n (wet[(std::size_t) c].begin(), length, 0.0f);
    }
}
} // namespace dsp

namespace dsp
{
namespace
{
// True when every float is +0 (the bits, so that -0 does not pass).
bool allPlusZero (const std::vector<float>& v) noexcept
{
    // Any set bit in any sample survives the OR, including the lone sign bit of -0.
    std::uint32_t bits = 0;
    for (float x : v)
    {
        std::uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        bits |= b;
    }
    return bits == 0;
}

bool isPlusZero (float x) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b == 0;
}
} // namespace

// Looks at both channels even when one is in use. The comb's filter memory counts as well as its
// buffer, since it feeds the next value stored.
bool ReverbStage::holdsOnlyZeros() const noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        for (const auto& comb : tank.combs[(std::size_t) c])
            if (! isPlusZero (comb.last) || ! allPlusZero (comb.buffer))
                return false;
        for (const auto& allpass : tank.allpasses[(std::size_t) c])
            if (! allPlusZero (allpass.buffer))
                return false;
        if (! allPlusZero (predelayLine[(std::size_t) c]) || ! allPlusZero (modLine[(std::size_t) c]))
            return false;
        if (c < highPass.channels && (! isPlusZero (highPass.ic1[c]) || ! isPlusZero (highPass.ic2[c])))
            return false;
    }
    return true;
}

void ReverbStage::restSubBlock (float* const* channelData, int numChannels, int offset, int length) noexcept
{
    // What processSubBlock's loops would have moved, sample for sample.
    resting = true;
    if (tank.isReady())
    {
        tank.damping.skip (length);
        tank.feedback.skip (length);
        tank.dryGain.skip (length);
        tank.wetGain1.skip (length);
        const int used = numChannels == 1 ? 1 : 2;
        // processMono never steps wetGain2, so skipping it for one channel would put it ahead of a
        // real run.
        if (used == 2)
            tank.wetGain2.skip (length);
        for (int c = 0; c < used; ++c)
        {
            // Same position as sample-by-sample wrapping: index 1600 in a line of 1640 moves by 64
            // to 24.
            for (auto& comb : tank.combs[(std::size_t) c])
                comb.index = (comb.index + length) % (std::int64_t) comb.buffer.size();
            for (auto& allpass : tank.allpasses[(std::size_t) c])
                allpass.index = (allpass.index + length) % (std::int64_t) allpass.buffer.size();
        }
    }
    if (type == modulated)
    {
        const float phaseStep = (float) (modRateHz / sampleRate);
        // Added one step at a time because repeated float additions round differently from a
        // single multiplication, and the phase must match a real run exactly.
        for (int i = 0; i < length; ++i)
        {
            lfoPhase += phaseStep;
            if (lfoPhase >= 1.0f)
                lfoPhase -= 1.0f;
        }
        modWrite = (int) ((modWrite + (long long) length) % (long long) modLine[0].size());
    }
    predelayWrite = (int) ((predelayWrite + (long long) length) % (long long) predelayLine[0].size());
    flushCounter = (flushCounter + length) % 64;
    for (int c = 0; c < numChannels; ++c)
    {
        std::fill_n (wet[(std::size_t) c].begin(), length, 0.0f);
        float* out = channelData[c] + offset;
        for (int i = 0; i < length; ++i)
            out[i] += 0.0f; // as adding the +0 wet signal does: -0 becomes +0
    }
}
} // namespace dsp
