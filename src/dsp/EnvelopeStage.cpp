/*
 * An envelope follower tracks signal level and sweeps the cutoff of a resonant filter between two
 * frequencies. The sound comes from two parallel paths: path 1 uses the low-pass output, path 2
 * the band-pass output behind a crossover. A sequencer driven by two counters moves between them
 * without a jump. setParameters stores targets, and process glides towards them sample by sample,
 * redesigning filters as they move. prepare must succeed before process will run; the first
 * process call then jumps to the current targets. With the mix at zero the stage falls asleep and
 * leaves its input untouched.
 */
#include "dsp/EnvelopeStage.h"

#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace dsp
{
namespace
{
constexpr double butterworthQ = 0.7071067811865476;
constexpr double pi = 3.141592653589793;

// The tolerance is 2^-23 of the larger magnitude, about one float rounding step. The strict
// comparison makes two zeros count as equal.
bool relativeChange (float a, float b) noexcept
{
    return std::abs (a - b) > std::max (std::abs (a), std::abs (b)) * 0x1p-23f;
}

void flushPair (float& a, float& b) noexcept
{
    // The two values are the states of one filter, so a bad one clears both; keeping its partner
    // would leave a mismatched pair.
    if (! std::isfinite (a) || ! std::isfinite (b))
    {
        a = b = 0.0f;
        return;
    }
    if (std::abs (a) < 1e-15f)
        a = 0.0f;
    if (std::abs (b) < 1e-15f)
        b = 0.0f;
}

// One trapezoidal state-variable tick in double with float states; gives (band, low).
inline void resonantTick (double a1, double a2, double a3, float& ic1, float& ic2, double x, double& band,
                          double& low) noexcept
{
    const double v3 = x - ic2;
    band = a1 * ic1 + a2 * v3;
    low = ic2 + a2 * ic1 + a3 * v3;
    // The trapezoidal integrator's next state is twice its output less its old state, so band and
    // low must be computed before either state is overwritten.
    ic1 = (float) (2.0 * band - ic1);
    ic2 = (float) (2.0 * low - ic2);
}
} // namespace

// Returns true on the step that lands on the target as well, so callers redesign once more with
// the exact final value, and false from then on. The snap matters: an exponential approach might
// never reach exactly 0, which process tests for in the mix before it can sleep.
bool EnvelopeStage::Smoothed::step (double coef) noexcept
{
    if (value == target)
        return false;
    value += (target - value) * coef;
    if (std::abs (target - value) <= std::max (std::abs (target), 1.0) * 1e-9)
        value = target;
    return true;
}

EnvelopeStage::EnvelopeStage()
{
    follower.setTimes (params.attackMs, params.releaseMs);
    lowLog2.target = lowLog2.value = fastmath::log2 (params.sweepLowHz);
    highLog2.target = highLog2.value = fastmath::log2 (params.sweepHighHz);
    crossLog2.target = crossLog2.value = fastmath::log2 (params.crossoverHz);
    mix.target = mix.value = params.mix;
    sensitivity.target = sensitivity.value = params.sensitivityDb;
    keepLows.target = keepLows.value = params.keepLows;
    resonance.target = resonance.value = params.resonance;
    recomputeQ();
    recomputeFloor();
}

bool EnvelopeStage::prepare (double newSampleRate, int maxBlockSize)
{
    // Cleared first, so a rejected rate or block size leaves process returning false instead of
    // running on old settings.
    prepared = false;
    // Written as a negated range so that a NaN rate fails too.
    if (! (newSampleRate >= 8000.0 && newSampleRate <= 768000.0) || maxBlockSize <= 0)
        return false;
    sampleRate = newSampleRate;
    numChannels = 1;
    follower.prepare (sampleRate);
    follower.setTimes (params.attackMs, params.releaseMs);
    for (auto* f : { &splitHighPass, &lowA, &lowB, &highA, &highB, &matchAllPass })
        f->init (sampleRate, numChannels);
    crossLog2.value = crossLog2.target;
    designSplit();
    // One-pole smoothing with a 20 ms time constant for the parameters and 4 ms for the cutoff. At
    // 48 kHz the first closes about 0.1% of the remaining distance per sample, the second about
    // 0.5%.
    paramCoef = 1.0 - std::exp (-1.0 / (0.02 * sampleRate));
    cutoffCoef = 1.0 - std::exp (-1.0 / (0.004 * sampleRate));
    fadeLength = std::max ((int) std::lround (0.01 * sampleRate), 1);
    blendLength = std::max ((int) std::lround (0.025 * sampleRate), 1);
    glideLength = std::max ((int) std::lround (0.2 * sampleRate), 1);
    // pathCount runs through three sections: the all-pass blends in, its corner glides down, then
    // path 1 crossfades to path 2. At 48 kHz that is 1200 + 9600 + 1200 = 12000 samples, or 250
    // ms.
    pathEnd = glideLength + 2 * blendLength;
    topLog2 = fastmath::log2 (0.45 * sampleRate);
    cutoffCap = 0.45 * sampleRate;
    clearStates();
    housePosition = 0;
    asleep = true;
    primed = false;
    prepared = true;
    return true;
}

// Non-finite fields keep their previous setting, and finite ones are clamped. Smoothed values get
// just a new target here, so process does the gliding.
void EnvelopeStage::setParameters (const EnvelopeParameters& r) noexcept
{
    if (std::isfinite (r.sensitivityDb))
        sensitivity.target = params.sensitivityDb = std::clamp (r.sensitivityDb, -24.0f, 36.0f);
    if (std::isfinite (r.resonance))
        resonance.target = params.resonance = std::clamp (r.resonance, 0.5f, 12.0f);
    if (std::isfinite (r.keepLows))
        keepLows.target = params.keepLows = std::clamp (r.keepLows, 0.0f, 1.0f);
    if (std::isfinite (r.mix))
        mix.target = params.mix = std::clamp (r.mix, 0.0f, 1.0f);

    const float attack = std::isfinite (r.attackMs) ? std::clamp (r.attackMs, 0.1f, 100.0f) : params.attackMs;
    const float release = std::isfinite (r.releaseMs) ? std::clamp (r.releaseMs, 5.0f, 2000.0f) : params.releaseMs;
    if (relativeChange (attack, params.attackMs) || relativeChange (release, params.releaseMs))
    {
        params.attackMs = attack;
        params.releaseMs = release;
        follower.setTimes (attack, release);
    }

    float low = std::isfinite (r.sweepLowHz) ? std::clamp (r.sweepLowHz, 20.0f, 12000.0f) : params.sweepLowHz;
    float high = std::isfinite (r.sweepHighHz) ? std::clamp (r.sweepHighHz, 20.0f, 12000.0f) : params.sweepHighHz;
    // Swapped ends are put in order, so the sweep's span is never negative; a downward sweep is
    // asked for through direction instead.
    if (low > high)
        std::swap (low, high);
    if (low != params.sweepLowHz || high != params.sweepHighHz)
    {
        params.sweepLowHz = low;
        params.sweepHighHz = high;
        lowLog2.target = fastmath::log2 (low);
        highLog2.target = fastmath::log2 (high);
    }

    params.direction = r.direction == 1 ? 1 : 0;
    direction.target = params.direction;
    params.mode = r.mode == 1 ? 1 : 0;
    // Takes effect as a new goal for the sequencer in process, which walks to the other path
    // gradually.
    bandPass = params.mode == 1;

    if (std::isfinite (r.crossoverHz))
    {
        const float x = std::clamp (r.crossoverHz, 80.0f, 300.0f);
        if (x != params.crossoverHz)
        {
            params.crossoverHz = x;
            crossLog2.target = fastmath::log2 (x);
        }
    }
}

// Maps a smaller set of controls onto the full parameters. Some fields are copied unchecked,
// because setParameters does the clamping and ignores non-finite values.
EnvelopeParameters EnvelopeStage::fromBassSettings (const EnvelopeBassSettings& s,
                                                    const EnvelopeParameters& previous) noexcept
{
    EnvelopeParameters r = previous;
    if (std::isfinite (s.amount))
    {
        const float o = std::clamp (s.amount, 0.0f, 1.0f);
        // The lower half of the amount raises the mix, and sensitivity rises over the whole range.
        // Amount 0.25 gives mix 0.5 at 0 dB, 0.5 gives mix 1 at 6 dB, and 1 gives mix 1 at 18 dB.
        r.mix = o >= 0.5f ? 1.0f : 2.0f * o;
        r.sensitivityDb = 24.0f * o - 6.0f;
    }
    r.attackMs = 3.0f;
    r.releaseMs = s.releaseMs;
    const float range = std::isfinite (s.range) ? std::round (s.range) : 1.0f;
    // The limits are tested before the cast because converting an out-of-range float to int is
    // undefined. A NaN has already become 1, the middle band.
    const int band = range < 0.0f ? 0 : (range >= 2.0f ? 2 : (int) range);
    static constexpr float lows[] = { 100.0f, 150.0f, 300.0f };
    static constexpr float highs[] = { 1500.0f, 3000.0f, 6000.0f };
    r.sweepLowHz = lows[band];
    r.sweepHighHz = highs[band];
    r.direction = std::round (s.direction) == 1.0f ? 1 : 0;
    r.mode = std::round (s.mode) == 1.0f ? 1 : 0;
    r.resonance = s.resonance;
    r.keepLows = s.keepLows > 0.5f ? 1.0f : 0.0f;
    r.crossoverHz = s.keepHz;
    return r;
}

void EnvelopeStage::recomputeQ() noexcept
{
    const double q = resonance.value;
    invQ = 1.0 / q;
    // The filter's peak gain is about q, so this scaling lets the peak grow with the square root
    // of q: at q = 4 it is 4 * 0.5 = 2.
    qGain = q > 1.0 ? 1.0 / std::sqrt (q) : 1.0;
}

void EnvelopeStage::recomputeFloor() noexcept
{
    // The level at which the sweep position in process reaches 0. With sensitivity 0 dB it is -30
    // dB, about 0.0316; anything at or below it skips the logarithm, including a level of zero.
    levelFloor = fastmath::pow10 (-(sensitivity.value + 30.0) / 20.0);
}

void EnvelopeStage::designSplit() noexcept
{
    const double f = fastmath::exp2 (crossLog2.value);
    splitHighPass.design (StateVariableFilter::highPass, f, 0.5, 0.0);
    // Two equal Butterworth sections in series on each side form a fourth-order Linkwitz-Riley
    // crossover. Its halves sum to a flat magnitude with the phase of one second-order all-pass at
    // the same corner and Q, which matchAllPass reproduces for path 1.
    lowA.design (StateVariableFilter::lowPass, f, butterworthQ, 0.0);
    lowB.design (StateVariableFilter::lowPass, f, butterworthQ, 0.0);
    highA.design (StateVariableFilter::highPass, f, butterworthQ, 0.0);
    highB.design (StateVariableFilter::highPass, f, butterworthQ, 0.0);
}

void EnvelopeStage::designAllPass() noexcept
{
    const double c = crossLog2.value;
    const double v = glideLength;
    // The corner waits at 0.45 of the sample rate while the all-pass blends in, since there it
    // shifts phase little in the audible range. It then glides exponentially in log frequency to
    // the crossover; halfway through the count, about 88% of the distance is covered.
    const double r = std::exp (-4.0 * std::min (v, (double) std::max (pathCount - blendLength, 0)) / v);
    const double f = fastmath::exp2 (c + std::max (0.0, topLog2 - c) * (1.0 - (1.0 - r) / (1.0 - std::exp (-4.0))));
    matchAllPass.design (StateVariableFilter::allPass, f, butterworthQ, 0.0);
}

void EnvelopeStage::designResonant() noexcept
{
    int quadrant = 0;
    const double r = fastmath::reduceHalfPi (pi * cutoffHz / sampleRate, quadrant);
    const double s = fastmath::sinKernel (r), c = fastmath::cosKernel (r);
    // g is the tangent of pi * cutoff / sampleRate, taken as -cos/sin when the reduction lands in
    // an odd quadrant. The cap of 0.45 of the sample rate keeps the angle below a quarter turn,
    // where the tangent would blow up.
    const double g = (quadrant & 1) ? -c / s : s / c;
    ra1 = 1.0 / (1.0 + g * (g + invQ));
    ra2 = g * ra1;
    ra3 = g * ra2;
}

void EnvelopeStage::updateBlends() noexcept
{
    wetFade = (double) fadeCount / fadeLength;
    allPassBlend = (double) std::min (blendLength, pathCount) / blendLength;
    pathBlend = (double) std::max (pathCount - glideLength - blendLength, 0) / blendLength;
}

double EnvelopeStage::restingLog2() const noexcept
{
    // The cutoff for silence: the low end when direction is 0, the high end when it is 1.
    return lowLog2.value + (highLog2.value - lowLog2.value) * direction.value;
}

void EnvelopeStage::clearChannel (int c) noexcept
{
    lowIc1[c] = lowIc2[c] = bandIc1[c] = bandIc2[c] = 0.0f;
    for (auto* f : { &splitHighPass, &lowA, &lowB, &highA, &highB, &matchAllPass })
        f->ic1[c] = f->ic2[c] = 0.0f;
}

void EnvelopeStage::clearStates() noexcept
{
    for (int c = 0; c < maxChannels; ++c)
        clearChannel (c);
    follower.level = 0.0f;
}

void EnvelopeStage::start() noexcept
{
    // Jumps past the smoothing, then rebuilds everything derived from those values. The Q terms
    // must come before designResonant, which reads invQ.
    for (auto* s : { &mix, &sensitivity, &keepLows, &resonance, &direction, &lowLog2, &highLog2, &crossLog2 })
        s->value = s->target;
    recomputeQ();
    recomputeFloor();
    if (mix.value <= 0.0)
        asleep = true;
    if (mix.value <= 0.0)
        fadeCount = pathCount = 0;
    else if (bandPass)
        fadeCount = 0, pathCount = pathEnd;
    else
        fadeCount = fadeLength, pathCount = 0;
    updateBlends();
    designSplit();
    designAllPass();
    follower.level = 0.0f;
    cutoffLog2.value = cutoffLog2.target = restingLog2();
    cutoffHz = std::min (cutoffCap, fastmath::exp2 (cutoffLog2.value));
    designResonant();
    primed = true;
}

void EnvelopeStage::housekeeping() noexcept
{
    follower.snap();
    for (int c = 0; c < maxChannels; ++c)
    {
        flushPair (lowIc1[c], lowIc2[c]);
        flushPair (bandIc1[c], bandIc2[c]);
    }
    for (auto* f : { &splitHighPass, &lowA, &lowB, &highA, &highB, &matchAllPass })
        f->flush();
}

bool EnvelopeStage::process (float* const* channels, int channelCount, int numSamples, const float* const* detector,
                             int numDetector) noexcept
{
    if (! prepared || channelCount < 0 || numSamples < 0 || numDetector < 0 || channelCount > numChannels
        || (channelCount >= 1 && channels == nullptr))
        return false;
    if (numSamples == 0)
        return true;
    const bool ownDetector = detector != nullptr && numDetector > 0;

    // A channel that drops out is cleared once, so it doesn't return later with old filter states
    // ringing.
    for (int c = channelCount; c < numChannels; ++c)
        if (active[c])
        {
            clearChannel (c);
            active[c] = false;
        }

    if (! primed)
        start();
    if (asleep)
    {
        if (mix.target <= 0.0)
            return true;
        clearStates();
        start();
        // Waking starts from plain dry output: start has jumped to the targets, so both counters
        // and the mix are pulled back to 0 and rise from there.
        fadeCount = pathCount = 0;
        updateBlends();
        designAllPass();
        mix.value = 0.0;
        asleep = false;
    }
    for (int c = 0; c < channelCount; ++c)
        active[c] = true;

    int pos = 0;
    while (pos < numSamples && ! asleep)
    {
        // Chunks end on a 64-sample grid that carries over between calls, so housekeeping keeps
        // its spacing whatever the block size.
        const int n = std::min (numSamples - pos, 64 - housePosition);
        for (int i = pos; i < pos + n; ++i)
        {
            float level = 0.0f;
            if (ownDetector)
            {
                for (int c = 0; c < numDetector; ++c)
                    if (detector[c] != nullptr && std::isfinite (detector[c][i]))
                        level = std::max (level, std::abs (detector[c][i]));
            }
            else
            {
                // The level is read before this sample is overwritten below, as processing is in
                // place.
                for (int c = 0; c < channelCount; ++c)
                    if (std::isfinite (channels[c][i]))
                        level = std::max (level, std::abs (channels[c][i]));
            }

            bool moved = mix.step (paramCoef);
            if (sensitivity.step (paramCoef))
            {
                recomputeFloor();
                moved = true;
            }
            // step stands left of the || so that it runs even when moved is already true; the
            // other way round, short-circuiting would freeze the value.
            moved = keepLows.step (paramCoef) || moved;
            const bool qMoved = resonance.step (paramCoef);
            if (qMoved)
                recomputeQ();
            moved = direction.step (paramCoef) || moved;
            moved = lowLog2.step (paramCoef) || moved;
            moved = highLog2.step (paramCoef) || moved;
            const bool crossMoved = crossLog2.step (paramCoef);
            if (crossMoved)
                designSplit();
            moved = moved || qMoved || crossMoved;

            // Response sequencer.
            const int pathTarget = (mix.value <= 0.0 || ! bandPass) ? 0 : pathEnd;
            // Going to band-pass, path 1 stays wet until path 2 has fully taken over, then fades
            // to dry unheard. If it wasn't fully wet when the switch came, it heads for dry at
            // once.
            const int fadeTarget =
                (mix.value > 0.0 && (! bandPass || (fadeCount == fadeLength && pathCount < pathEnd))) ? fadeLength : 0;
            // Path 1's fade may move while path 1 is heard alone or not at all, but holds still
            // during the crossfade between paths.
            const auto fadeMayStep = [this] { return pathCount <= glideLength + blendLength || pathCount == pathEnd; };
            bool pathMoved = false, fadeMoved = false;
            if (pathCount < pathTarget)
            {
                ++pathCount;
                pathMoved = true;
            }
            else if (fadeCount != fadeTarget && fadeMayStep())
            {
                fadeCount += fadeCount < fadeTarget ? 1 : -1;
                fadeMoved = true;
            }
            else if (pathCount > pathTarget)
            {
                --pathCount;
                pathMoved = true;
            }
            if (pathMoved && fadeCount != fadeTarget && fadeMayStep())
            {
                fadeCount += fadeCount < fadeTarget ? 1 : -1;
                fadeMoved = true;
            }
            if (pathMoved || fadeMoved)
                updateBlends();
            if (pathMoved || crossMoved)
                designAllPass();
            moved = moved || pathMoved || fadeMoved;

            // Follower and sweep.
            const float coef = level > follower.level ? follower.attackCoef : follower.releaseCoef;
            // coef is the share of the old level that is kept, so a smaller one follows faster.
            follower.level = level + coef * (follower.level - level);
            const double env = follower.level;
            double a = 0.0;
            if (env > levelFloor)
                a = std::clamp ((6.020599913279624 * fastmath::log2 (env) + sensitivity.value) / 30.0 + 1.0, 0.0, 1.0);
            const double lo = lowLog2.value, hi = highLog2.value, s = (hi - lo) * a;
            const double up = lo + s, down = hi - s;
            // Both sweeps are formed in log2 and blended, so a change of direction glides. At a =
            // 0.5 with ends of 150 and 3000 Hz, both meet at about 671 Hz, the geometric middle.
            cutoffLog2.target = up + (down - up) * direction.value;
            const bool cutoffMoved = cutoffLog2.step (cutoffCoef);
            if (cutoffMoved || qMoved)
            {
                cutoffHz = std::min (cutoffCap, fastmath::exp2 (cutoffLog2.value));
                designResonant();
            }
            moved = moved || cutoffMoved;

            // With both counters and the mix at 0 the output equals the input, so leaving the rest
            // of the block unprocessed makes no step.
            if (fadeCount == 0 && pathCount == 0 && mix.value <= 0.0)
            {
                clearStates();
                cutoffLog2.value = cutoffLog2.target = restingLog2();
                cutoffHz = std::min (cutoffCap, fastmath::exp2 (cutoffLog2.value));
                designResonant();
                asleep = true;
                break;
            }

            // Without channels there is no audio to compute, so once nothing is moving the rest of
            // this chunk is skipped; pos still advances by the whole chunk.
            if (channelCount == 0 && ! moved)
                break;

            const double m = mix.value, keep = keepLows.value;
            for (int c = 0; c < channelCount; ++c)
            {
                const float raw = channels[c][i];
                const double x = std::isfinite (raw) ? raw : 0.0;
                double band = 0.0, low = 0.0;

                // Subtracting the high-passed part leaves its exact complement. The kept share of
                // these lows goes around the resonant filter and is added back after it.
                const double low1 = x - splitHighPass.tick (c, (float) x);
                const double kept = keep * low1;
                resonantTick (ra1, ra2, ra3, lowIc1[c], lowIc2[c], x - kept, band, low);
                const double wet1 = low * qGain + kept;
                double out1 = x + wetFade * m * (wet1 - x);
                // The all-pass ticks even at blend 0, so its states already follow the signal when
                // the blend begins.
                out1 += allPassBlend * (matchAllPass.tick (c, (float) out1) - out1);

                const double low2 = lowB.tick (c, lowA.tick (c, (float) x));
                const double high2 = highB.tick (c, highA.tick (c, (float) x));
                resonantTick (ra1, ra2, ra3, bandIc1[c], bandIc2[c], (1.0 - keep) * low2 + high2, band, low);
                // Path 2's dry signal is the crossover sum, not x. Mixing wet2 with x instead
                // would bring phase cancellation around the crossover, and the sum also lines up
                // with path 1 after its all-pass.
                const double sum = low2 + high2;
                const double wet2 = band * qGain + keep * low2;
                const double out2 = sum + m * (wet2 - sum);

                // A non-finite input enters the filters as zero and stays in the buffer as it
                // came.
                if (std::isfinite (raw))
                    channels[c][i] = (float) (out1 + (out2 - out1) * pathBlend);
            }
        }
        if (asleep)
            break;
        pos += n;
        housePosition += n;
        if (housePosition >= 64)
        {
            housePosition = 0;
            housekeeping();
        }
    }

    // Repeated at the end of the call because housekeeping runs once per 64 samples, and a short
    // call could otherwise end with a non-finite state still held.
    if (! std::isfinite (lowIc1[0]) || ! std::isfinite (lowIc2[0]) || ! std::isfinite (bandIc1[0])
        || ! std::isfinite (bandIc2[0]))
        lowIc1[0] = lowIc2[0] = bandIc1[0] = bandIc2[0] = 0.0f;
    for (auto* f : { &splitHighPass, &lowA, &lowB, &highA, &highB, &matchAllPass })
        f->guardNonFinite();
    publishedCutoff = (float) cutoffHz;
    return true;
}
} // namespace dsp
