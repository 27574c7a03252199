/*
 * Adds a modulated, high-passed delay to one or two channels in place, and tracks an LFO phase for
 * display. The setters store settings and derive targets; run() glides the working values toward
 * them sample by sample, and process() refuses to work until prepare() has succeeded. process()
 * cuts a block into pieces that end on 64-sample boundaries, and goes idle once the wet level
 * rests at 0. ChorusRateClock reads only the mix and rate settings of a ChorusStage, and hands its
 * phase to a reader through a ring of atomics, without locks.
 */
#include "dsp/ChorusStage.h"

#include "dsp/ChannelPointers.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dsp
{
namespace
{
constexpr double splitQ = 0.7071067811865476;
constexpr double twoPi = 6.283185307179586;

// One stage of a glide toward its input; snaps once the step falls below snap.
inline void glide (double& value, double input, double pole, double snap) noexcept
{
    // The step is the distance still left after this sample. Snapping makes value equal input
    // exactly, which ends the filter redesigns that run() makes for as long as the crossover
    // changes.
    const double step = (value - input) * pole;
    value = std::fabs (step) < snap ? input : input + step;
}
} // namespace

ChorusStage::ChorusStage() = default;

bool ChorusStage::prepare (double newRate, int newMaxBlock, int newChannels)
{
    prepared = false;
    // The range test is negated so that a NaN rate fails too. A refused call leaves the stage
    // unprepared.
    if (! (newRate >= 8000.0 && newRate <= 768000.0) || newMaxBlock <= 0 || (newChannels != 1 && newChannels != 2))
        return false;

    sampleRate = newRate;
    maxBlock = newMaxBlock;
    channels = newChannels;

    // Room for 35 ms plus the interpolation's neighbours, rounded up to a power of two so that a
    // mask can wrap indices: 48 kHz needs 1688 and gets 2048, which makes maxRead 2044.
    const int needed = (int) std::ceil (sampleRate * 35.0 / 1000.0) + 8;
    int size = 64;
    while (size < needed)
        size *= 2;
    for (std::size_t c = 0; c < 2; ++c)
        lines[c].assign ((int) c < channels ? (std::size_t) size : 0u, 0.0f);
    mask = size - 1;
    maxRead = size - 4;
    // Two filter sections run in series for each channel, in slots c and channels + c.
    split.init (sampleRate, 2 * channels);

    depthPole = std::exp (-1.0 / (0.075 * sampleRate));
    basePole = std::exp (-1.0 / (0.08 * sampleRate));
    ratePole = std::exp (-1.0 / (0.05 * sampleRate));
    crossoverPole = std::exp (-1.0 / (0.03 * sampleRate));
    mixRampLength = std::max (1, (int) (0.02 * sampleRate + 0.5));
    minDelay = sampleRate / 1000.0;
    knee = sampleRate / 1000.0;
    fadeLength = std::max (1, (int) (0.01 * sampleRate + 0.5));
    fadeStep = 1.0f / (float) fadeLength;

    mixNow = mixTarget = mixStep = 0.0;
    mixCountdown = 0;
    depthOut = depthMid = depthTarget = 0.0;
    baseOut = baseMid = baseTarget = 0.0;
    rateNow = rateTarget = 0.0;
    crossoverNow = crossoverTarget = 0.0;
    // Converts the stored settings to samples at the new rate. The reset() below then puts the
    // working values straight on these targets, so nothing glides after a prepare.
    updateTargets();
    dirty = true;
    reset();
    prepared = true;
    return true;
}

void ChorusStage::reset() noexcept
{
    // The lines are wiped only when marked dirty, which keeps repeated resets cheap.
    if (dirty)
        for (auto& line : lines)
            std::fill (line.begin(), line.end(), 0.0f);
    dirty = false;
    split.clearState();
    flushCounter = 0;
    fadeCount = { 0, 0 };
    channelActive = { false, false };
    writePos = 0;
    lfoPhase = 0.0;
    depthOut = depthMid = depthTarget;
    baseOut = baseMid = baseTarget;
    rateNow = rateTarget;
    crossoverNow = crossoverTarget;
    mixNow = mixTarget;
    mixCountdown = 0;
    // run() redesigns the filter only when the crossover moves, so a jump made here needs its own
    // design.
    split.design (StateVariableFilter::highPass, crossoverNow, splitQ, 0.0);
    idle = ! (mixTarget > 0.0);
}

void ChorusStage::setDepthMs (float value) noexcept
{
    // NaN and infinity are ignored and the previous setting stays.
    if (std::isfinite (value))
        depthMs = std::clamp (value, 0.0f, 10.0f);
    updateTargets();
}

void ChorusStage::setMix (float value) noexcept
{
    if (std::isfinite (value))
        mix = std::clamp (value, 0.0f, 1.0f);
    updateTargets();
}

void ChorusStage::setRateHz (float value) noexcept
{
    if (std::isfinite (value))
        rateHz = std::clamp (value, 0.05f, 10.0f);
    updateTargets();
}

void ChorusStage::setCrossoverHz (float value) noexcept
{
    if (std::isfinite (value))
        crossoverHz = std::clamp (value, 100.0f, 1000.0f);
    updateTargets();
}

void ChorusStage::setBaseMs (float value) noexcept
{
    if (std::isfinite (value))
        baseMs = value;
    updateTargets();
}

void ChorusStage::updateTargets() noexcept
{
    // Only a changed mix starts a ramp, so the other setters do not restart one in progress. It
    // sets out from the present level and lasts 20 ms, 960 samples at 48 kHz.
    if ((double) mix != mixTarget)
    {
        mixTarget = mix;
        mixCountdown = mixRampLength;
        mixStep = (mixTarget - mixNow) / mixRampLength;
    }
    depthTarget = depthMs * sampleRate / 1000.0;
    baseTarget = baseMs * sampleRate / 1000.0;
    rateTarget = rateHz;
    crossoverTarget = crossoverHz;
}

double ChorusStage::effectiveDepth (double depth, double base, double minDelay, double knee) noexcept
{
    // With base 384, minDelay 48 and knee 48, room is 336. A depth of 72 is far from it and passes
    // unchanged; a depth of 336 gives h = 1 and 336 - 12 = 324, so the shortest delay is 60.
    const double room = base - minDelay;
    const double h = std::max (0.0, knee - std::fabs (depth - room)) / knee;
    return std::min (room, depth) - h * h * knee * 0.25;
}

bool ChorusStage::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    if (numChannels < 0 || numSamples < 0 || ! prepared || numChannels > channels)
        return false;
    if (numSamples == 0)
        return true;
    if (! channelsPresent (channelData, numChannels))
        return false;

    if (idle)
    {
        if (! (mixTarget > 0.0))
        {
            flushCounter = (flushCounter + numSamples % 64) % 64;
            return true;
        }
        reset(); // wake from cleared lines, the wet level ramping up from 0
    }

    // A prepared channel missing from this call loses its line, both filter sections and its fade,
    // so old sound cannot return with it. channelActive limits this to the first such block.
    for (int c = numChannels; c < channels; ++c)
        if (channelActive[(std::size_t) c])
        {
            std::fill (lines[(std::size_t) c].begin(), lines[(std::size_t) c].end(), 0.0f);
            split.ic1[c] = split.ic2[c] = 0.0f;
            split.ic1[channels + c] = split.ic2[channels + c] = 0.0f;
            fadeCount[(std::size_t) c] = 0;
            channelActive[(std::size_t) c] = false;
        }
    for (int c = 0; c < numChannels; ++c)
        channelActive[(std::size_t) c] = true;
    dirty = true;

    int done = 0;
    while (done < numSamples)
    {
        // Pieces stop where flushCounter reaches 64, so the filter is flushed at the same sample
        // positions however the host divides its blocks.
        const int n = std::min (numSamples - done, 64 - flushCounter);
        const int ran = run (channelData, numChannels, done, n);
        // The wet level came to rest inside the piece. The remaining samples already hold the dry
        // input, so they need no work.
        if (ran < n)
        {
            flushCounter = (flushCounter + (numSamples - done) % 64) % 64;
            split.guardNonFinite();
            idle = true;
            return true;
        }
        done += n;
        flushCounter += n;
        if (flushCounter >= 64)
        {
            flushCounter = 0;
            split.flush();
        }
    }
    split.guardNonFinite();
    if (mixCountdown == 0 && ! (mixTarget > 0.0))
        idle = true;
    return true;
}

int ChorusStage::run (float* const* channelData, int numChannels, int offset, int n) noexcept
{
    constexpr double floatMax = std::numeric_limits<float>::max();
    for (int i = 0; i < n; ++i)
    {
        if (mixCountdown > 0)
        {
            --mixCountdown;
            // The last step lands on the target itself, so rounding in the sums cannot leave a
            // residue that would miss the test for 0.
            mixNow = mixCountdown == 0 ? mixTarget : mixNow + mixStep;
        }
        // Two one-pole glides in series let the delay time start moving gently; a single one would
        // change its slope at once and bend the pitch abruptly.
        glide (depthMid, depthTarget, depthPole, depthSnap);
        glide (depthOut, depthMid, depthPole, depthSnap);
        glide (baseMid, baseTarget, basePole, baseSnap);
        glide (baseOut, baseMid, basePole, baseSnap);
        glide (rateNow, rateTarget, ratePole, rateSnap);
        const double crossoverWas = crossoverNow;
        glide (crossoverNow, crossoverTarget, crossoverPole, crossoverSnap);
        if (crossoverNow != crossoverWas)
            split.design (StateVariableFilter::highPass, crossoverNow, splitQ, 0.0);

        lfoPhase += rateNow / sampleRate;
        // One subtraction is enough: at 10 Hz and 8000 samples per second the phase moves by only
        // 0.00125.
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;

        if (mixCountdown == 0 && ! (mixTarget > 0.0))
            return i;

        if (numChannels > 0)
        {
            int quadrant = 0;
            const double r = fastmath::reduceHalfPi (twoPi * lfoPhase, quadrant);
            const double sk = fastmath::sinKernel (r), ck = fastmath::cosKernel (r);
            // Sine and cosine of r plus quadrant quarter turns. A phase of 0.25 is quadrant 1 with
            // r near 0, giving 1 for the first channel and 0 for the second.
            const double sine[4] = { sk, ck, -sk, -ck };
            const double cosine[4] = { ck, -sk, -ck, sk };
            const double lfo[2] = { sine[quadrant], cosine[quadrant] };
            const double depth = effectiveDepth (depthOut, baseOut, minDelay, knee);

            for (int c = 0; c < numChannels; ++c)
            {
                float* io = channelData[c] + offset;
                const float x = io[i];
                // The filter is recursive and would hold on to a NaN or infinity, so it gets 0
                // instead.
                float v = std::isfinite (x) ? x : 0.0f;
                int& fade = fadeCount[(std::size_t) c];
                if (fade < fadeLength)
                {
                    // A newly active channel feeds the filter through a 10 ms linear fade; without
                    // it the jump from silence would enter the line as a click.
                    ++fade;
                    if (fade < fadeLength)
                        v = (float) fade * fadeStep * v;
                }
                float high = split.tick (channels + c, split.tick (c, v));
                // Tiny values become 0 so that the line does not fill with denormals.
                if (! std::isfinite (high) || std::fabs (high) < 1.0e-15f)
                    high = 0.0f;
                float* line = lines[(std::size_t) c].data();
                line[writePos] = high;

                // The lower bound of 2 keeps ym1 on a sample already written, and maxRead keeps
                // y2, two samples further back, inside the line.
                const double d = std::clamp (depth * lfo[c] + baseOut, 2.0, maxRead);
                const int whole = (int) d;
                const double f = d - whole;
                // Negative indices wrap through the mask: writePos 0 and whole 10 read slot 2038
                // of 2048. The cubic below passes through y0 at f = 0 and y1 at f = 1, with slopes
                // taken from the outer points.
                const double ym1 = line[(writePos - whole + 1) & mask];
                const double y0 = line[(writePos - whole) & mask];
                const double y1 = line[(writePos - whole - 1) & mask];
                const double y2 = line[(writePos - whole - 2) & mask];
                const double read = y0 + f * (0.5 * (y1 - ym1)
                                              + f * ((ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2)
                                                     + f * (1.5 * (y0 - y1) + 0.5 * (y2 - ym1))));
                // The read is bounded first because converting a double beyond float's range is
                // undefined.
                if (mixNow > 0.0)
                    io[i] = (float) (std::clamp (read, -floatMax, floatMax) * mixNow + x);
            }
        }
        writePos = (writePos + 1) & mask;
    }
    return n;
}

void ChorusRateClock::prepare (double rate, float rateSetting) noexcept
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    pole = std::exp (-1.0 / (0.05 * sampleRate));
    frameLength = std::max (1, (int) std::lround (0.005 * sampleRate));
    shownRate = rateSetting;
    phase = 0.0;
    framePos = 0;
}

void ChorusRateClock::advance (const ChorusStage& chorus, bool restart, int samples, bool publish) noexcept
{
    if (samples <= 0)
        return;
    if (restart)
    {
        // A restart with the mix at 0 leaves the clock standing where it is.
        if (! (chorus.getMix() > 0.0f))
            return;
        phase = 0.0;
        continued = false;
        shownRate = chorus.getRateHz();
    }

    const double r = chorus.getRateHz();
    while (samples > 0)
    {
        // Each step stops at a 5 ms frame edge, so an entry holds the phase at that edge for
        // whatever block size.
        const int k = std::min (samples, frameLength - framePos);
        // Exact sum over k samples of a rate gliding exponentially toward the setting.
        const double h = shownRate - r;
        const double o = std::pow (pole, (double) k);
        // After j samples the rate is r + h * pole^j; the second term is the geometric sum of that
        // excess for j from 1 to k.
        phase += (k * r + pole * h * (1.0 - o) / (1.0 - pole)) / sampleRate;
        phase -= std::floor (phase);
        shownRate = std::fabs (o * h) < 1.0e-12 ? r : o * h + r;
        samples -= k;
        framePos += k;

        if (framePos >= frameLength)
        {
            framePos = 0;
            if (publish)
            {
                const int count = writeCounter.load (std::memory_order_relaxed);
                Entry& e = ring[(std::size_t) (count % ringSize)];
                // Sequence 0 marks the entry as being written, and the fence keeps that mark ahead
                // of the new values. The final sequence is count + 1, so it is never 0 for a
                // finished entry.
                e.sequence.store (0, std::memory_order_relaxed);
                std::atomic_thread_fence (std::memory_order_release);
                e.phase.store ((float) phase, std::memory_order_relaxed);
                e.continued.store (continued ? 1 : 0, std::memory_order_relaxed);
                e.sequence.store (count + 1, std::memory_order_release);
                writeCounter.store (count + 1, std::memory_order_release);
                continued = true;
            }
            else
            {
                // A frame that was not published breaks the trace, so the next entry is marked as
                // not continued.
                continued = false;
            }
        }
    }
}

bool ChorusRateClock::readLatest (float& phaseOut, bool& continuedOut) const noexcept
{
    const int count = writeCounter.load (std::memory_order_acquire);
    if (count <= 0)
        return false;
    const Entry& e = ring[(std::size_t) ((count - 1) % ringSize)];
    const int before = e.sequence.load (std::memory_order_acquire);
    const float p = e.phase.load (std::memory_order_relaxed);
    const int cont = e.continued.load (std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_acquire);
    // A zero or changed sequence means the writer was in this entry while it was read. The outputs
    // are then left untouched.
    if (before == 0 || e.sequence.load (std::memory_order_relaxed) != before)
        return false;
    phaseOut = p;
    continuedOut = cont != 0;
    return true;
}
} // namespace dsp
