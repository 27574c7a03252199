/*
 * Adds a filtered, saturated echo to one or two channels in place. prepare has to succeed first:
 * it sizes the circular lines and derives the constants, and process refuses to run until then.
 * The setters store limited values, which process turns into targets that time and offset approach
 * sample by sample. Input passes the fade, low-pass and tanh into the main line; what is read back
 * feeds the loop again and also goes through the offset line to the output. A count of silent
 * samples lets a finished echo skip that work.
 */
#include "dsp/DelayStage.h"

#include "dsp/ChannelPointers.h"
#include "dsp/ApproxEqual.h"
#include "dsp/FastMath.h"
#include "dsp/SeriesKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace dsp
{
namespace
{
constexpr double log2e = 1.4426950408889634;

inline double expOf (double x) noexcept { return fastmath::exp2 (x * log2e); }

typedef double Double4 __attribute__ ((vector_size (32)));
typedef std::int64_t Int4 __attribute__ ((vector_size (32)));

// loopTanh four at a time with its very operations: the odd series below 1/16, 1 above 20,
// and in between 1 - 2 / (e^2a + 1) with fastmath's 2^x (whose range checks never trigger
// there). A lane that is not a number takes the scalar function.
inline Double4 loopTanh4 (Double4 y) noexcept
{
    Int4 bits;
    std::memcpy (&bits, &y, sizeof bits);
    // Clearing the sign bit gives |y| without a branch; the sign is put back from the same bits at
    // the end.
    const Int4 magnitudeBits = bits & 0x7fffffffffffffffLL;
    Double4 a;
    std::memcpy (&a, &magnitudeBits, sizeof a);
    const Double4 y2 = y * y;
    const Double4 small = y + y * y2 * (-1.0 / 3.0 + y2 * (2.0 / 15.0 + y2 * (-17.0 / 315.0 + y2 * (62.0 / 2835.0))));
    if (a[0] < 0.0625 && a[1] < 0.0625 && a[2] < 0.0625 && a[3] < 0.0625)
        return small; // a quiet tail: the series alone
    // e^2a is built as 2^n * e^r with r at most half of ln 2 in size. For a = 1: x = 2.885, n = 3,
    // r = -0.079, so e = 8 * 0.924 = 7.389 and the result is 1 - 2 / 8.389 = 0.7616.
    const Double4 x = (2.0 * a) * log2e;
    Double4 n;
    for (int k = 0; k < 4; ++k)
        n[k] = std::floor (x[k] + 0.5); // x >= 0 here: the truncation of x + 0.5
    const Double4 r = (x - n) * 0.6931471805599453;
    const Double4 shifted = n + 6755399441055744.0; // 1.5 * 2^52: n in the low bits
    Int4 whole;
    std::memcpy (&whole, &shifted, sizeof whole);
    // The mask drops the constant's exponent, and the shift pushes its remaining top bit out, so
    // only n + 1023 lands in the exponent field: n = 3 gives the double 8.0. Lanes with a above 20
    // may hold nonsense here, but the selection of m ignores them.
    const Int4 scaleBits = ((whole & 0xfffffffffffffLL) + 1023) << 52;
    Double4 scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    const Double4 e = scale * fastmath::series::expSeries (r);
    const Double4 m = a > 20.0 ? Double4 {} + 1.0 : 1.0 - 2.0 / (e + 1.0);
    Int4 mBits;
    std::memcpy (&mBits, &m, sizeof mBits);
    const Int4 signedBits = (mBits & 0x7fffffffffffffffLL) | (bits & (std::int64_t) 0x8000000000000000ULL);
    Double4 big;
    std::memcpy (&big, &signedBits, sizeof big);
    Double4 out = a < 0.0625 ? small : big;
    for (int k = 0; k < 4; ++k)
        if (y[k] != y[k])
            out[k] = DelayStage::loopTanh (y[k]);
    return out;
}

// Snaps a fading value to exact +0, which also keeps it out of the slow denormal range.
inline double flushTiny (double v) noexcept { return std::fabs (v) < 1.0e-15 ? 0.0 : v; }

// Linear read at a fractional position inside [0, length).
inline float readAt (const std::vector<float>& line, int length, double p) noexcept
{
    int i = (int) p;
    const float frac = (float) (p - i);
    // Adding the length to a tiny negative position can round to the length itself: -1e-15 + 1496
    // is 1496. That is cell 0 with a fraction of 0, so wrapping the index is exact.
    if (i >= length)
        i = 0;
    const int j = i + 1 >= length ? 0 : i + 1;
    return (1.0f - frac) * line[(std::size_t) i] + frac * line[(std::size_t) j];
}
} // namespace

float DelayStage::timeMsFor (const TimeSettings& s, double hostBpm) noexcept
{
    // Written as a negation so that a sync value that is not a number also selects the free time.
    if (! (s.sync > 0.5f))
        return s.timeMs;
    const double tempo = (hostBpm > 0.0 && s.hostTempo > 0.5f) ? hostBpm : (double) s.bpm;
    const float rounded = std::isnan (s.division) ? 0.0f : std::round (s.division);
    const int index = (int) std::clamp (rounded, 0.0f, (float) (numDivisions - 1));
    // Index 7 (1/8.) at 120 bpm gives 0.75 * 60000 / 120 = 375 ms. The result is not limited here:
    // 1/1 at 30 bpm gives 8000 ms, which setTimeMs would cut to 6100.
    return (float) (divisionBeats[(std::size_t) index] * 60000.0 / tempo);
}

DelayStage::DelayStage()
{
    updateTail();
}

bool DelayStage::prepare (double newRate, int newMaxBlock, int newChannels)
{
    // Cleared first, so a refused configuration leaves process returning false instead of running
    // on old sizes. The range test is negated to reject a rate that is not a number.
    prepared = false;
    if (! (newRate >= 1000.0 && newRate <= 768000.0) || newMaxBlock <= 0 || (newChannels != 1 && newChannels != 2))
        return false;

    sampleRate = newRate;
    maxBlock = newMaxBlock;
    channels = newChannels;
    // The lines cover the longest time and offset plus a few spare cells for interpolation; at 48
    // kHz the main line has 292800 + 8. An unused channel gets empty lines, which process never
    // reaches because it rejects more channels than were prepared.
    mainLength = (int) std::ceil (6.1 * sampleRate) + 8;
    offsetLength = (int) std::ceil (0.031 * sampleRate) + 8;
    for (std::size_t c = 0; c < 2; ++c)
    {
        const bool used = (int) c < channels;
        mainLine[c].assign (used ? (std::size_t) mainLength : 0u, 0.0f);
        offsetLine[c].assign (used ? (std::size_t) offsetLength : 0u, 0.0f);
        lowpassState[c] = 0.0f;
        offsetSamples[c] = 0.0;
        channelActive[c] = false;
        offsetReady[c] = true;
    }
    mainWrite = offsetWrite = 0;
    timesReady = false;
    clean = true;
    silentRun = silentRunCap;
    delaySamples = timeTarget();
    updateFilter();
    updateTail();
    fadeLength = std::max (1, (int) (0.005 * sampleRate + 0.5));
    fadeStep = 1.0f / (float) fadeLength;
    prepared = true;
    return true;
}

// Zeroes the signal state without changing any size, so nothing is allocated. Dropping timesReady
// makes the next block start on its targets instead of gliding from old values.
void DelayStage::clearAll() noexcept
{
    for (std::size_t c = 0; c < 2; ++c)
    {
        std::fill (mainLine[c].begin(), mainLine[c].end(), 0.0f);
        std::fill (offsetLine[c].begin(), offsetLine[c].end(), 0.0f);
        lowpassState[c] = 0.0f;
        channelActive[c] = false;
    }
    mainWrite = offsetWrite = 0;
    timesReady = false;
    clean = true;
    silentRun = silentRunCap;
}

void DelayStage::reset() noexcept
{
    // clean holds until process next runs, so repeated resets do not refill several seconds of
    // line.
    if (! clean)
        clearAll();
}

void DelayStage::setTimeMs (float value) noexcept
{
    if (! std::isfinite (value))
        return;
    value = std::clamp (value, 1.0f, maxTimeMs);
    if (approximatelyEqual (value, timeMs))
        return;
    timeMs = value;
    updateTail();
}

void DelayStage::setFeedback (float value) noexcept
{
    if (! std::isfinite (value))
        return;
    value = std::clamp (value, 0.0f, 1.0f);
    // A move to exactly 0 is accepted even when the old value is approximately equal, so the loop
    // can be truly shut rather than left with a minute feedback.
    const bool toZero = value == 0.0f && feedback != 0.0f;
    if (! toZero && approximatelyEqual (value, feedback))
        return;
    feedback = value;
    updateTail();
}

void DelayStage::setDarkHz (float value) noexcept
{
    if (! std::isfinite (value))
        return;
    value = std::clamp (value, 1.0f, 100000.0f);
    if (approximatelyEqual (value, darkHz))
        return;
    darkHz = value;
    updateFilter();
}

void DelayStage::setOffsetMs (float value) noexcept
{
    if (! std::isfinite (value))
        return;
    value = std::clamp (value, -maxOffsetMs, maxOffsetMs);
    const bool changed = ! approximatelyEqual (value, offsetMs);
    offsetMs = value;
    if (changed)
        updateTail();
}

void DelayStage::setMix (float value) noexcept
{
    if (std::isfinite (value))
        mix = std::clamp (value, 0.0f, 1.0f);
}

void DelayStage::updateFilter() noexcept
{
    // One-pole glide factors per sample, with time constants of 150 ms and 30 ms. The low-pass
    // factor has the same form: 4000 Hz at 48 kHz gives 1 - e^-0.524 = 0.408. All three depend on
    // the rate, so prepare sets sampleRate before calling this.
    timeCoef = 1.0 - expOf (-1.0 / (0.15 * sampleRate));
    offsetCoef = 1.0 - expOf (-1.0 / (0.03 * sampleRate));
    darkCoef = (float) (1.0 - expOf (-2.0 * 3.141592653589793 * darkHz / sampleRate));
}

// Counts the passes until the repeats fall to 0.001 of their level, plus one for the first echo.
// Feedback 0.5 takes 9.97 + 1 passes, so 350 ms rings for about 3.84 s. Feedback 1 has no such end
// and gets a fixed large figure, which also avoids dividing by log2 (1) = 0.
void DelayStage::updateTail() noexcept
{
    const double t = timeMs * 0.001;
    double tail;
    if (feedback <= 0.0f)
        tail = t;
    else if (feedback >= 1.0f)
        tail = 1000000.0;
    else
        tail = t * (fastmath::log2 (0.001) / fastmath::log2 (feedback) + 1.0);
    tailSeconds = (float) (tail + std::fabs (offsetMs) * 0.001);
}

float DelayStage::timeTarget() const noexcept
{
    return (float) (timeMs * 0.001 * sampleRate);
}

double DelayStage::offsetTarget (int channel) const noexcept
{
    // The left takes a negative offset, the right a positive one; the other side stays put.
    if (channel == 0)
        return offsetMs < 0.0f ? -offsetMs * 0.001 * sampleRate : 0.0;
    return offsetMs > 0.0f ? offsetMs * 0.001 * sampleRate : 0.0;
}

double DelayStage::loopTanh (double y) noexcept
{
    const double a = std::fabs (y);
    // Near 0 the quotient form would subtract two nearly equal numbers and lose digits, hence the
    // series. Above 20 the result differs from 1 by less than a double can show.
    if (a < 0.0625)
    {
        const double y2 = y * y;
        return y + y * y2 * (-1.0 / 3.0 + y2 * (2.0 / 15.0 + y2 * (-17.0 / 315.0 + y2 * (62.0 / 2835.0))));
    }
    const double m = a > 20.0 ? 1.0 : 1.0 - 2.0 / (expOf (2.0 * a) + 1.0);
    return std::copysign (m, y);
}

bool DelayStage::process (float* const* channelData, int numChannels, int numSamples, bool enabled) noexcept
{
    if (! prepared || numChannels < 0 || numSamples < 0 || numChannels > channels)
        return false;
    if (numSamples == 0)
        return true;
    if (! channelsPresent (channelData, numChannels))
        return false;

    // A prepared channel missing from this block is wiped once, so it cannot replay old echoes
    // when it returns. Its offset is then taken straight from the target instead of gliding.
    for (int c = numChannels; c < channels; ++c)
        if (channelActive[(std::size_t) c])
        {
            std::fill (mainLine[(std::size_t) c].begin(), mainLine[(std::size_t) c].end(), 0.0f);
            std::fill (offsetLine[(std::size_t) c].begin(), offsetLine[(std::size_t) c].end(), 0.0f);
            lowpassState[(std::size_t) c] = 0.0f;
            channelActive[(std::size_t) c] = false;
            offsetReady[(std::size_t) c] = false;
        }

    const int fadeTarget = enabled ? fadeLength : 0;
    // The first block after prepare or reset starts with time, offsets and fade already at their
    // targets, so nothing sweeps or fades in.
    if (! timesReady)
    {
        delaySamples = timeTarget();
        offsetSamples[0] = offsetTarget (0);
        offsetSamples[1] = offsetTarget (1);
        offsetReady[0] = offsetReady[1] = true;
        fadePos = fadeTarget;
        timesReady = true;
    }
    clean = false;

    const double delayTarget = timeTarget();
    const double offTarget[2] = { offsetTarget (0), offsetTarget (1) };
    for (int c = 0; c < numChannels; ++c)
    {
        if (! offsetReady[(std::size_t) c])
        {
            offsetSamples[(std::size_t) c] = offTarget[c];
            offsetReady[(std::size_t) c] = true;
        }
        channelActive[(std::size_t) c] = true;
    }

    auto glideTime = [&] {
        const double next = delaySamples + (delayTarget - delaySamples) * timeCoef;
        // Once the step is too small to change the double, the value jumps to the target. Without
        // this it could stall just short, and the resting branch would keep looping.
        delaySamples = next == delaySamples ? delayTarget : next;
    };

    if (numChannels == 0)
    {
        for (int i = 0; i < numSamples; ++i)
            glideTime();
        fadePos = fadePos < fadeTarget ? std::min (fadeTarget, fadePos + numSamples)
                                       : std::max (fadeTarget, fadePos - numSamples);
        // The sum is made in long long because position plus block length could exceed an int.
        mainWrite = (int) ((mainWrite + (long long) numSamples) % mainLength);
        offsetWrite = (int) ((offsetWrite + (long long) numSamples) % offsetLength);
        // The skipped positions keep what they held: the run of zeros starts again.
        if (silentRun < std::max (mainLength, offsetLength))
            silentRun = 0;
        return true;
    }

    // Off, faded out and rung out to exact zeros: running would only glide the times, move
    // the write positions and add +0 to the dry signal; do just that.
    resting = restWhenSilent && fadeTarget == 0 && fadePos == 0 && silentRun >= std::max (mainLength, offsetLength);
    // The lines need no writes here: the run of silence has covered the longer one, so every cell
    // is already zero. Only the glides and positions must advance, so that later sound continues
    // as if the loop had run.
    if (resting)
    {
        if (delaySamples != delayTarget)
            for (int i = 0; i < numSamples; ++i)
                glideTime();
        for (int c = 0; c < numChannels; ++c)
        {
            double& off = offsetSamples[(std::size_t) c];
            for (int i = 0; i < numSamples && off != offTarget[c]; ++i)
            {
                const double nextOff = off + (offTarget[c] - off) * offsetCoef;
                off = flushTiny (nextOff == off ? offTarget[c] : nextOff);
            }
            float* x = channelData[c];
            for (int i = 0; i < numSamples; ++i)
                x[i] += 0.0f; // as the silent wet path does: -0 becomes +0
        }
        mainWrite = (int) ((mainWrite + (long long) numSamples) % mainLength);
        offsetWrite = (int) ((offsetWrite + (long long) numSamples) % offsetLength);
        return true;
    }

    // With a delay of at least 1 sample, the read never draws on the cell about to be written; the
    // upper limit keeps both interpolation points inside the line's history.
    const double maxDelay = mainLength - 4;
    const double maxOffset = offsetLength - 4;
    const float fb = feedback, wetGain = mix, dark = darkCoef;
    // The repeats' saturation is written into the main line only after a run of samples, four
    // at a time, when every read of the run lies before the run's first write (the delay is at
    // least the run long); otherwise sample by sample.
    constexpr int tanhRun = 64;
    alignas (32) double pending[2][tanhRun + 4];
    int pendingAt[tanhRun];
    for (int runStart = 0; runStart < numSamples; runStart += tanhRun)
    {
        const int runLength = std::min (tanhRun, numSamples - runStart);
        bool defer = numChannels <= 2;
        {
            // Rehearses the glide on a copy, with the same arithmetic as glideTime. A delay of 48
            // samples in a run of 64 fails: sample 48 would read what sample 0 has not stored yet.
            // At 350 ms and 48 kHz the delay is 16800 and the run is deferred.
            double d = delaySamples;
            for (int k = 0; k < runLength && defer; ++k)
            {
                const double next = d + (delayTarget - d) * timeCoef;
                d = next == d ? delayTarget : next;
                defer = std::clamp (d, 1.0, maxDelay) >= (double) runLength;
            }
        }
        for (int i = runStart; i < runStart + runLength; ++i)
        {
            glideTime();
            const double e = std::clamp (delaySamples, 1.0, maxDelay);

            fadePos += fadePos < fadeTarget ? 1 : (fadePos > fadeTarget ? -1 : 0);
            // The fade scales only what enters the loop, so switching off lets existing repeats
            // ring out. Both ends are picked explicitly to be exactly 0 and 1, whatever fadeStep
            // rounds to.
            const float inGain = fadePos == fadeLength ? 1.0f : (fadePos == 0 ? 0.0f : (float) fadePos * fadeStep);

            double p = mainWrite - e;
            if (p < 0.0)
                p += mainLength;

            bool loud = false;
            for (int c = 0; c < numChannels; ++c)
            {
                auto& line = mainLine[(std::size_t) c];
                auto& shiftLine = offsetLine[(std::size_t) c];
                float& lp = lowpassState[(std::size_t) c];
                const float x = channelData[c][i];

                const float echo = readAt (line, mainLength, p);
                // A non-finite input enters the loop as 0, since one such value would otherwise
                // circulate in the recursive state.
                const float g = std::isfinite (x) ? x * inGain : 0.0f;
                lp += (echo * fb + g - lp) * dark;
                if (std::fabs (lp) < 1.0e-15f)
                    lp = 0.0f; // +0, never -0
                if (defer)
                    pending[c][i - runStart] = 1.2 * lp;
                else
                    line[(std::size_t) mainWrite] = (float) (loopTanh (1.2 * lp) * 0.8333333);

                double& off = offsetSamples[(std::size_t) c];
                const double nextOff = off + (offTarget[c] - off) * offsetCoef;
                off = flushTiny (nextOff == off ? offTarget[c] : nextOff);

                // Stored before the read, so an offset of 0 returns this very echo. The loop uses
                // the echo before the offset, so the shift does not grow with each repeat.
                shiftLine[(std::size_t) offsetWrite] = echo;
                double q = offsetWrite - std::clamp (off, 0.0, maxOffset);
                if (q < 0.0)
                    q += offsetLength;
                const float shifted = readAt (shiftLine, offsetLength, q);

                channelData[c][i] = shifted * wetGain + x;
                // Both lines take exact +0 while lp and echo are 0 (lp is never -0, see above).
                loud = loud || lp != 0.0f || echo != 0.0f;
            }
            // One count serves both channels: a sound in either restarts it. The cap keeps it from
            // overflowing during long silence.
            silentRun = loud ? 0 : std::min (silentRun + 1, silentRunCap);
            // Each write position is kept because a run may wrap past the end of the line.
            pendingAt[i - runStart] = mainWrite;

            if (++mainWrite >= mainLength)
                mainWrite = 0;
            if (++offsetWrite >= offsetLength)
                offsetWrite = 0;
        }
        if (defer)
            for (int c = 0; c < numChannels; ++c)
            {
                auto& line = mainLine[(std::size_t) c];
                double* v = pending[c];
                // Fills the last group of four with zeros so that no unset lane is computed. A run
                // of 10 pads lanes 10 and 11, and the bound on j below keeps those results out of
                // the line.
                for (int k = runLength; k < (runLength + 3) / 4 * 4; ++k)
                    v[k] = 0.0;
                for (int k = 0; k < runLength; k += 4)
                {
                    Double4 y;
                    std::memcpy (&y, v + k, sizeof y);
                    const Double4 t = loopTanh4 (y);
                    for (int j = 0; j < 4 && k + j < runLength; ++j)
                        line[(std::size_t) pendingAt[k + j]] = (float) (t[j] * 0.8333333);
                }
            }
    }

    // A low-pass state that stops being finite stays so, which is why one check after the block is
    // enough. Both channels are cleared, and the next block starts afresh on its targets.
    for (int c = 0; c < numChannels; ++c)
        if (! std::isfinite (lowpassState[(std::size_t) c]))
        {
            clearAll();
            break;
        }
    return true;
}
} // namespace dsp
