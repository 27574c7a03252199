/*
 * Adds two synthesised voices, one and two octaves below a single-note input, to the signal in
 * place. process() feeds step() the clamped channel average; step() gates it, finds one start per
 * cycle in a smoothed copy, and flips two square waves at those starts, which are scaled by the
 * tracked amplitude, filtered and faded in while tracking is confident. Every 64 samples tiny
 * state values are flushed to zero, and if both levels rest at zero the stage resets and sleeps,
 * leaving audio untouched until a level is raised. prepare() must succeed before process() does
 * anything.
 */
#include "dsp/OctaveStage.h"

#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dsp
{
namespace
{
constexpr double butterworthQ = 0.7071067811865476;
constexpr double twoPi = 6.283185307179586;

bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// Decayed state becomes exactly zero, which allClear() relies on since it compares with ==, and a
// stray NaN or infinity can't persist.
void flushValue (float& v) noexcept
{
    if (! std::isfinite (v) || std::abs (v) < 1e-15f)
        v = 0.0f;
}

// At least one sample, so fadeInverse can't divide by zero.
int rampLength (double ms, double fs) noexcept
{
    return std::max ((int) std::lround (ms * 0.001 * fs), 1);
}

void resetFilter (StateVariableFilter& f, double fs) noexcept
{
    f.init (fs, 1);
}
} // namespace

OctaveStage::OctaveStage()
{
    computeRates();
    setParameters (OctaveParameters {});
    level1.snap();
    level2.snap();
    tone.snap();
    highPass.snap();
    fadeIn.target = 0.0f;
    fadeIn.snap();
}

void OctaveStage::computeRates() noexcept
{
    const double fs = sampleRate;
    smooth50 = (float) (1.0 - std::exp (-twoPi * 50.0 / fs));
    dc5 = (float) (1.0 - std::exp (-twoPi * 5.0 / fs));
    peakDecay = (float) std::exp (-1.0 / (0.05 * fs));
    cycleDecay = (float) std::exp (-1.0 / (0.04 * fs));
    ampTrack = (float) (1.0 - std::exp (-1.0 / (0.01 * fs)));
    ampRelease = (float) (1.0 - std::exp (-1.0 / (0.005 * fs)));
    // Limits of an accepted cycle, 480 Hz down to 22 Hz: at 48 kHz, 100 to 2182 samples.
    shortestPeriod = std::max ((int) std::floor (fs / 480.0), 1);
    longestPeriod = (int) std::ceil (fs / 22.0);
    halfWindow = std::max ((longestPeriod + 1) / 2, 1);
    fadeLength = rampLength (4.0, fs);
    fadeInverse = 1.0f / (float) fadeLength;
    holdLength = rampLength (50.0, fs);
    level1.setLength (rampLength (20.0, fs));
    level2.setLength (rampLength (20.0, fs));
    fadeIn.setLength (rampLength (10.0, fs));
    tone.setLength (rampLength (20.0, fs));
    highPass.setLength (rampLength (20.0, fs));
}

bool OctaveStage::prepare (double newSampleRate, int newMaxBlockSize, int newNumChannels)
{
    // Cleared first, so a refused call leaves the stage unprepared. The negated range test below
    // also refuses a NaN rate.
    prepared = false;
    if (! (newSampleRate >= 8000.0 && newSampleRate <= 768000.0) || newMaxBlockSize <= 0
        || (newNumChannels != 1 && newNumChannels != 2))
        return false;

    sampleRate = newSampleRate;
    maxBlockSize = newMaxBlockSize;
    numChannels = newNumChannels;

    for (auto* f : { &detectHighPass, &detectLowPass, &voiceLowPass1, &voiceLowPass2, &voiceHighPass1, &voiceHighPass2 })
        resetFilter (*f, sampleRate);
    detectHighPass.design (StateVariableFilter::highPass, 20.0, butterworthQ, 0.0);
    detectLowPass.design (StateVariableFilter::lowPass, 400.0, butterworthQ, 0.0);

    follower.prepare (sampleRate);
    follower.setTimes (1.0, 30.0);
    follower.setMode (0);

    // Derived again here because setParameters() computes these only when the threshold changes.
    // At -40 dB thr is 0.01, thrHalf 0.005 and thrFloor 0.0001.
    const float db = thresholdDb;
    thr = (float) fastmath::pow10 (db / 20.0);
    thrHalf = 0.5f * thr;
    thrFloor = 0.01f * thr;

    computeRates();
    level1.snap();
    level2.snap();
    tone.snap();
    highPass.snap();
    fadeIn.snap();
    designVoices();

    // reset() returns at once while sleeping, so the flag has to drop first for the state to be
    // cleared at the new rate.
    sleeping = false;
    reset();
    housePosition = 0;
    primed = false;
    prepared = true;
    return true;
}

// A field that isn't finite is skipped and keeps its earlier value; the others are clamped. An
// unchanged target doesn't restart its ramp.
void OctaveStage::setParameters (const OctaveParameters& r) noexcept
{
    const auto take = [] (Ramp& ramp, float v) {
        if (! sameBits (v, ramp.target))
            ramp.moveTo (v);
    };
    if (std::isfinite (r.level1))
        take (level1, std::clamp (r.level1, 0.0f, 2.0f));
    if (std::isfinite (r.level2))
        take (level2, std::clamp (r.level2, 0.0f, 2.0f));
    // Both cutoffs are ramped as log2 of Hz, so equal steps are equal musical intervals;
    // designVoices() converts them back.
    if (std::isfinite (r.toneHz))
        take (tone, (float) fastmath::log2 (std::clamp (r.toneHz, 30.0f, 2000.0f)));
    if (std::isfinite (r.highPassHz))
        take (highPass, (float) fastmath::log2 (std::clamp (r.highPassHz, 10.0f, 80.0f)));
    if (std::isfinite (r.thresholdDb))
    {
        const float db = std::clamp (r.thresholdDb, -90.0f, -20.0f);
        if (! sameBits (db, thresholdDb))
        {
            thresholdDb = db;
            thr = (float) fastmath::pow10 (db / 20.0);
            thrHalf = 0.5f * thr;
            thrFloor = 0.01f * thr;
        }
    }
}

OctaveParameters OctaveStage::octaveLevels (float amount, OctaveParameters& record) noexcept
{
    if (! std::isfinite (amount))
        return record;
    const float a = std::clamp (amount, 0.0f, 1.0f);
    // The curve runs from 0 to 1 and stays below the straight line between: an amount of 0.5 gives
    // 0.375, so a maximum of 1.2 yields a level of 0.45.
    const float c = (a * a + a) * 0.5f;
    const auto level = [c] (float maxLevel) {
        return (std::isnan (maxLevel) || maxLevel < 0.0f) ? 0.0f : c * std::min (maxLevel, 2.0f);
    };
    record.level1 = level (record.maxLevel1);
    record.level2 = level (record.maxLevel2);
    return record;
}

void OctaveStage::designVoices() noexcept
{
    const double toneFreq = fastmath::exp2 (tone.value());
    const double hpFreq = fastmath::exp2 (highPass.value());
    voiceLowPass1.design (StateVariableFilter::lowPass, toneFreq, butterworthQ, 0.0);
    voiceLowPass2.design (StateVariableFilter::lowPass, toneFreq, butterworthQ, 0.0);
    voiceHighPass1.design (StateVariableFilter::highPass, hpFreq, butterworthQ, 0.0);
    voiceHighPass2.design (StateVariableFilter::highPass, hpFreq, butterworthQ, 0.0);
}

void OctaveStage::reset() noexcept
{
    // Sleeping means the state was already cleared and hasn't run since.
    if (sleeping)
        return;
    for (auto* f : { &detectHighPass, &detectLowPass, &voiceLowPass1, &voiceLowPass2, &voiceHighPass1, &voiceHighPass2 })
        f->clearState();
    follower.level = 0.0f;
    dcMean = heldPeak = 0.0f;
    polarity = 0;
    rising = falling = false;
    gateOpen = false;
    holdCount = 0;
    smoothed = previousSmoothed = posPeak = negPeak = 0.0f;
    cycleMax = windowMax = previousWindowMax = 0.0f;
    windowCount = 0;
    p1 = p2 = p3 = 0;
    startsSeen = negConfirmed = 0;
    armed = negLatched = false;
    // Both start low, so the first accepted cycle flips both high.
    square1 = square2 = -1.0f;
    amplitude = smoothAmp = 0.0f;
    // One past the longest period is where the counter saturates, so neither the timeout nor
    // windowEnd, one further still, can match until a cycle start sets the counter back to 0.
    sinceStart = longestPeriod + 1;
    timeout = periodEstimate = longestPeriod;
    windowEnd = longestPeriod + 2;
    fadeIn.target = 0.0f;
    fadeIn.snap();
    voicesFresh = true;
    fadeCount = 0;
    sleeping = true;
}

bool OctaveStage::levelsAtRest() const noexcept
{
    return ! level1.running() && ! level2.running() && level1.target == 0.0f && level2.target == 0.0f;
}

bool OctaveStage::allClear() const noexcept
{
    return detectHighPass.isClear() && detectLowPass.isClear() && voiceLowPass1.isClear() && voiceLowPass2.isClear()
           && voiceHighPass1.isClear() && voiceHighPass2.isClear() && follower.level == 0.0f && dcMean == 0.0f
           && heldPeak == 0.0f && smoothed == 0.0f && posPeak == 0.0f && negPeak == 0.0f && cycleMax == 0.0f
           && windowMax == 0.0f && previousWindowMax == 0.0f && amplitude == 0.0f && smoothAmp == 0.0f;
}

void OctaveStage::housekeeping() noexcept
{
    for (auto* f : { &detectHighPass, &detectLowPass, &voiceLowPass1, &voiceLowPass2, &voiceHighPass1, &voiceHighPass2 })
        f->flush();
    follower.snap();
    for (float* v : { &dcMean, &heldPeak, &smoothed, &posPeak, &negPeak, &previousSmoothed, &cycleMax, &amplitude,
                      &smoothAmp, &windowMax, &previousWindowMax })
        flushValue (*v);
}

bool OctaveStage::process (float* const* channels, int channelCount, int numSamples) noexcept
{
    if (channelCount < 0 || numSamples < 0 || ! prepared || channelCount > numChannels
        || (channelCount > 0 && channels == nullptr))
        return false;
    if (numSamples == 0)
        return true;

    // The first block after prepare() starts on the current settings instead of gliding to them.
    if (! primed)
    {
        level1.snap();
        level2.snap();
        tone.snap();
        highPass.snap();
        designVoices();
        primed = true;
    }

    int pos = 0;
    while (pos < numSamples)
    {
        if (sleeping)
        {
            // With both levels at zero there is nothing to add, so the rest of the block passes as
            // it is.
            if (levelsAtRest())
                break;
            tone.snap();
            highPass.snap();
            designVoices();
            housePosition = 0;
            // The detector input is faded in over 10 ms on waking, so a note already sounding
            // doesn't hit the cleared filters as a step.
            fadeIn.moveTo (1.0f);
            fadeIn.start = 0.0f;
            sleeping = false;
        }

        // Chunks end on the 64-sample housekeeping grid whatever the block size: at position 40
        // the next chunk is at most 24 samples.
        const int n = std::min (numSamples - pos, 64 - housePosition);

        // With no input and all signal state at zero, the voices have nothing to produce, so just
        // the ramps move.
        if (channelCount == 0 && allClear())
        {
            bool moved = false;
            for (int i = 0; i < n; ++i)
            {
                if (tone.running() || highPass.running())
                {
                    tone.advance();
                    highPass.advance();
                    designVoices();
                    moved = true;
                }
                moved = level1.running() || level2.running() || fadeIn.running() || moved;
                level1.advance();
                level2.advance();
                fadeIn.advance();
            }
            // Ramps have settled and a level is up, so further chunks would change nothing. With
            // levels at zero the loop goes on, so that housekeeping can put the stage to sleep.
            if (! moved && ! levelsAtRest())
            {
                housePosition = 0;
                break;
            }
        }
        else
        {
            const float scale = channelCount > 0 ? 1.0f / (float) channelCount : 0.0f;
            for (int i = pos; i < pos + n; ++i)
            {
                float sum = 0.0f;
                for (int c = 0; c < channelCount; ++c)
                {
                    const float s = channels[c][i];
                    // Affects the detector's copy alone; the channel sample keeps its value and
                    // has the voices added to it below.
                    sum += std::isfinite (s) ? std::clamp (s, -4.0f, 4.0f) : 0.0f;
                }
                const float y = step (sum * scale);
                for (int c = 0; c < channelCount; ++c)
                    channels[c][i] += y;
            }
        }

        pos += n;
        housePosition += n;
        if (housePosition >= 64)
        {
            housePosition = 0;
            // Flush before the rest test; a reset then leaves the stage asleep, and the next pass
            // of the loop ends the block.
            housekeeping();
            if (levelsAtRest())
                reset();
        }
    }

    tracking = gateOpen && startsSeen > 1 && negConfirmed > 1 && sinceStart <= timeout && sinceStart < windowEnd;
    return true;
}

float OctaveStage::step (float x) noexcept
{
    // Both ramps advance together here, so the filters are designed once per sample even when both
    // glide.
    if (tone.running())
    {
        tone.advance();
        highPass.advance();
        designVoices();
    }
    else if (highPass.running())
    {
        highPass.advance();
        designVoices();
    }

    const float u = fadeIn.advance() * x;
    const float h = detectHighPass.tick (0, u);
    const float band = detectLowPass.tick (0, h);

    // Polarity with hysteresis on the raw signal.
    dcMean += (u - dcMean) * dc5;
    const float e = u - dcMean;
    heldPeak = std::abs (e) > heldPeak ? std::abs (e) : heldPeak * peakDecay;
    // The signal must swing past a quarter of its recent peak, and at least half the threshold, to
    // change polarity. The rising and falling flags stay set until a cycle start or a negative
    // confirmation uses them.
    const float hysteresis = std::max (0.25f * heldPeak, thrHalf);
    if (e > hysteresis && polarity <= 0)
    {
        polarity = 1;
        rising = true;
    }
    else if (e < -hysteresis && polarity >= 0)
    {
        polarity = -1;
        falling = true;
    }

    // Follower and gate.
    const float o = std::abs (band);
    const float coef = o > follower.level ? follower.attackCoef : follower.releaseCoef;
    // coef is the share of the old distance that remains, so a larger one means a slower follower.
    follower.level = o + coef * (follower.level - o);
    const float env = follower.level;
    // Opens at thr but, once open, holds down to half of it. Below that it closes after 50 ms,
    // 2400 samples at 48 kHz, unless the level recovers.
    if (env >= thr)
    {
        gateOpen = true;
        holdCount = holdLength;
    }
    else if (gateOpen)
    {
        if (env >= thrHalf)
            holdCount = holdLength;
        else if (--holdCount <= 0)
            gateOpen = false;
    }

    // A further 50 Hz low-pass favours the fundamental over its harmonics, so cycles are counted
    // on a simpler wave. Both peaks are kept as positive numbers.
    smoothed += (band - smoothed) * smooth50;
    posPeak = smoothed > posPeak ? smoothed : posPeak * cycleDecay;
    negPeak = -smoothed > negPeak ? -smoothed : negPeak * cycleDecay;

    // Amplitude windows.
    cycleMax = std::max (cycleMax, o);
    windowMax = std::max (windowMax, o);
    // Two successive windows, each half the longest period, are looked at together, so the level
    // doesn't seem to vanish right after a window restarts.
    if (windowMax > 0.0f || previousWindowMax > 0.0f)
    {
        if (++windowCount >= halfWindow)
        {
            previousWindowMax = windowMax;
            windowMax = 0.0f;
            windowCount = 0;
        }
    }

    // Period counter and timeout.
    const int old = sinceStart;
    if (sinceStart <= longestPeriod)
        ++sinceStart;
    const int s = sinceStart;
    if (s == windowEnd)
        cycleMax = o;
    // No start came in time, so the lock is dropped and has to be earned again. The count before
    // the increment matches timeout once per cycle, as the counter then moves past it.
    if (old == timeout)
    {
        cycleMax = o;
        startsSeen = 0;
        posPeak = negPeak = 0.0f;
        armed = false;
        p1 = p2 = p3 = 0;
        negConfirmed = 0;
        negLatched = false;
        polarity = 0;
        rising = falling = false;
        heldPeak = 0.0f;
    }

    // Triggers sit at 88 percent of the recent peak, so smaller bumps within a cycle don't count,
    // and at no less than a tenth of the envelope.
    const float floorLevel = std::max (thrFloor, 0.1f * env);
    const float negLevel = std::max (floorLevel, 0.88f * negPeak);
    const bool weak = std::max (windowMax, previousWindowMax) < thr;

    // Cycle start.
    bool accepted = false;
    float d = 1.0f;
    // After a start, smoothed must swing clearly negative before another can be taken, which
    // limits each cycle to one start.
    if (armed)
    {
        if (smoothed < -negLevel)
            armed = false;
    }
    else
    {
        const float posLevel = std::max (floorLevel, 0.88f * posPeak);
        // Until two starts have been seen, the input must also be above the threshold and have
        // made a raw upward swing. Once locked, the smoothed crossing is enough.
        if (smoothed > posLevel && gateOpen && (startsSeen > 1 || (! weak && rising)))
        {
            armed = true;
            rising = false;
            // A crossing that comes too early is still used up, since armed is already set, but it
            // doesn't flip the squares.
            if (s >= shortestPeriod)
            {
                accepted = true;
                if (smoothed > previousSmoothed)
                    d = std::clamp ((smoothed - posLevel) / (smoothed - previousSmoothed), 0.0f, 1.0f);
            }
        }
    }

    // Negative confirmation.
    if (smoothed < -negLevel && ! negLatched && gateOpen)
    {
        if (negConfirmed > 1)
        {
            falling = false;
            negLatched = true;
        }
        else if (! weak && falling)
        {
            ++negConfirmed;
            falling = false;
            negLatched = true;
        }
    }
    previousSmoothed = smoothed;

    float value1 = square1, value2 = square2;
    // Must be taken before windowEnd is recomputed for the new cycle.
    const bool lateStart = accepted && s >= windowEnd;
    if (accepted)
    {
        // The first start has no known cycle before it, so s is stored as a period from the second
        // one on.
        if (startsSeen != 0)
        {
            p3 = p2;
            p2 = p1;
            p1 = s;
            startsSeen = 2;
        }
        else
        {
            startsSeen = 1;
        }
        const int m = std::max ({ p1, p2, p3 });
        periodEstimate = m;
        // The last two periods must agree within a quarter of the longer: 500 and 400 pass, 500
        // and 370 don't. With m = 500 the next start is expected before 626 samples and the lock
        // is lost after 1000 at 48 kHz. Otherwise the widest limits apply.
        if (p1 > 0 && p2 > 0 && std::max (p1, p2) >= 4 * std::abs (p1 - p2))
        {
            windowEnd = m * 5 / 4 + 1;
            timeout = std::min (longestPeriod, 2 * m);
        }
        else
        {
            windowEnd = longestPeriod + 2;
            timeout = longestPeriod;
        }
        ++cycleCount;
        sinceStart = 0;
        negLatched = false;

        // Sub-sample edge: the flipped squares take the mean over this sample.
        const float edge = 2.0f * d - 1.0f;
        square1 = -square1;
        value1 = square1 * edge;
        value2 = square2;
        // Flips at every second start, so an input period of 500 samples gives 1000 for square1
        // and 2000 for square2.
        if (square1 > 0.0f)
        {
            square2 = -square2;
            value2 = square2 * edge;
        }
        amplitude = cycleMax;
        cycleMax = 0.0f;
    }

    // Within a cycle the amplitude can rise at once, but it falls at the next start, when the
    // finished cycle's maximum replaces it.
    if (startsSeen != 0)
    {
        if (cycleMax > amplitude)
            amplitude = cycleMax;
    }
    else
    {
        amplitude = 0.0f;
    }
    // Glides while the voices are audible. It jumps when they are silent or when a late start
    // begins a new run.
    if (fadeCount > 0 && ! lateStart)
        smoothAmp += (amplitude - smoothAmp) * (startsSeen != 0 ? ampTrack : ampRelease);
    else
        smoothAmp = amplitude;

    bool confident = gateOpen && startsSeen > 1 && negConfirmed > 1 && sinceStart <= timeout && sinceStart < windowEnd;

    float voice1 = 0.0f, voice2 = 0.0f;
    if (fadeCount > 0 || confident)
    {
        // On the first sample after clearing, the filters are seeded with the level opposite to
        // each square, scaled by the amplitude, instead of starting from zero.
        if (voicesFresh)
        {
            for (auto* f : { &voiceLowPass1, &voiceHighPass1 })
            {
                f->ic1[0] = 0.0f;
                f->ic2[0] = -square1 * smoothAmp;
            }
            for (auto* f : { &voiceLowPass2, &voiceHighPass2 })
            {
                f->ic1[0] = 0.0f;
                f->ic2[0] = -square2 * smoothAmp;
            }
            voicesFresh = false;
        }
        voice1 = voiceHighPass1.tick (0, voiceLowPass1.tick (0, smoothAmp * value1));
        voice2 = voiceHighPass2.tick (0, voiceLowPass2.tick (0, smoothAmp * value2));
    }
    else if (! voicesFresh)
    {
        for (auto* f : { &voiceLowPass1, &voiceLowPass2, &voiceHighPass1, &voiceHighPass2 })
            f->clearState();
        voicesFresh = true;
        confident = false;
    }

    if (confident)
        fadeCount = std::min (fadeCount + 1, fadeLength);
    else
        fadeCount = std::max (fadeCount - 1, 0);
    // Full fade is exactly 1, free of the rounding of the product.
    const float fade = fadeCount == fadeLength ? 1.0f : (float) fadeCount * fadeInverse;

    // The level ramps advance even when the voices are silent; otherwise a level turned down to
    // zero wouldn't settle and the stage couldn't go to sleep.
    const float l1 = level1.advance();
    const float l2 = level2.advance();
    return (l1 * voice1 + l2 * voice2) * fade;
}
} // namespace dsp
