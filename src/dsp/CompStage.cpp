/*
 * Compresses one channel in place, with automatic make-up gain and a choice of five characters.
 * Each block is copied to a dry, a core and a character path and handled in control periods of
 * about 1 ms: controlUpdate() moves the settings, a high-pass builds the side signal, CompCore
 * compresses, and runCharacter() adds a second compressor for characters 2 to 4. The two results
 * are crossfaded, raised by a make-up that follows the average reduction, and blended with the dry
 * input. Detector, gain and filter states carry over between blocks, so reset() is needed for a
 * fresh start.
 */
#include "dsp/CompStage.h"

#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace dsp
{
namespace
{
// One character's timing, picked by characterIndex; attackMs is picked by attackIndex. rmsCore
// selects the detector of CompCore only, as runCharacter() has its own.
struct Row
{
    double attackMs[3];
    double releaseMin, releaseMax;
    bool rmsCore;
};

constexpr Row rows[5] = {
    { { 30.0, 15.0, 5.0 }, 80.0, 400.0, true },   // Smooth
    { { 30.0, 15.0, 5.0 }, 80.0, 400.0, false },  // Punchy
    { { 20.0, 10.0, 5.0 }, 400.0, 2000.0, true }, // Opto
    { { 3.0, 1.0, 0.3 }, 50.0, 500.0, false },    // FET
    { { 12.0, 6.0, 3.0 }, 250.0, 900.0, false },  // Squash
};

double oneMinusExp (double ms, double fs, double whenOff) noexcept
{
    // Share of the remaining distance covered per sample: 10 ms at 48 kHz is 480 samples, or about
    // 0.00208. whenOff decides what a time of 0 means, 1.0 for an immediate jump and 0.0 for no
    // movement.
    return ms > 0.0 ? 1.0 - std::exp (-1.0 / (ms * 0.001 * fs)) : whenOff;
}

double dbToGain (double dB) noexcept
{
    return std::exp (dB * (std::numbers::ln10 / 20.0));
}

using vec::Double4;
using vec::Int4;

// log10 (x) for positive normal x (or not finite), four at a time: x = m 2^e with m in
// [0.7071, 1.4142), ln m = 2 atanh ((m - 1) / (m + 1)) by its series, the rest from e in two
// parts.
inline Double4 log10x4 (Double4 x) noexcept
{
    Int4 e;
    const Double4 m = vec::significand (x, e);
    // With m in that range t stays within about 0.172, so the powers up to t^21 are enough.
    const Double4 t = (m - 1.0) / (m + 1.0);
    const Double4 u = t * t;
    Double4 p = u * (1.0 / 21.0) + 1.0 / 19.0;
    for (const double c : { 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0 })
        p = p * u + c;
    const Double4 lnM = 2.0 * t * p;
    Double4 ed;
    for (int k = 0; k < 4; ++k)
        ed[k] = (double) e[k];
    // The larger part of log10(2) has few enough bits that its product with e is exact; the small
    // part carries the rest. For x = 8, m is 1 and e is 3, giving 0.90309.
    const Double4 r = (lnM * 0.4342944819032518 + ed * 7.508597826552624e-8) + ed * 0.30102992057800293;
    // Not a number stays so and infinity gives infinity, as the library's log10.
    Int4 bits;
    std::memcpy (&bits, &x, sizeof bits);
    return ((bits >> 52) & 0x7ff) == 0x7ff ? x : r;
}

constexpr int expRun = 64;

// out[i] = scale * log10 (x[i]) for n <= expRun positive normal values; x is padded.
void scaledLog10s (double* x, double scale, double* out, int n) noexcept
{
    // For n = 5 the slots 5 to 7 are filled with 1.0, whose logarithm is 0. Both arrays need room
    // for up to three elements past n, as out is written there too.
    for (int i = n; i < (n + 3) / 4 * 4; ++i)
        x[i] = 1.0;
    for (int i = 0; i < n; i += 4)
    {
        Double4 v;
        std::memcpy (&v, x + i, sizeof v);
        const Double4 r = scale * log10x4 (v);
        std::memcpy (out + i, &r, sizeof r);
    }
}

// gains[i] = dbToGain (dB[i]) for n <= expRun values; dB is padded to a multiple of four.
void dbToGains (double* dB, double* gains, int n) noexcept
{
    // Both arrays are touched up to the next multiple of four, so callers allow spare room.
    for (int i = n; i < (n + 3) / 4 * 4; ++i)
        dB[i] = 0.0;
    for (int i = 0; i < n; i += 4)
    {
        Double4 v;
        std::memcpy (&v, dB + i, sizeof v);
        const Double4 g = vec::exp (v * (std::numbers::ln10 / 20.0));
        std::memcpy (gains + i, &g, sizeof g);
    }
}
} // namespace

// --- core ---

bool CompCore::prepare (double sampleRate, int delayCapacity)
{
    prepared = false;
    // Negated so that a NaN rate is refused as well.
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate) && sampleRate <= 3.0e6))
        return false;
    fs = sampleRate;
    delay.resize (1, std::max (delayCapacity, 0));
    detector.prepare (fs);
    rampLength = std::max ((int) std::lround (0.03 * fs), 1);
    // The stored settings are applied again because the coefficients depend on fs. The flag makes
    // the make-up jump to its value instead of ramping from one of an earlier run.
    firstSettings = true;
    apply (current);
    prepared = true;
    reset();
    return true;
}

void CompCore::apply (const CompCoreSettings& s) noexcept
{
    current = s;
    // Settings that are not finite fall back to neutral ones: threshold 0, ratio 1, no knee and a
    // range of 0, which allows no gain change at all.
    threshold = std::isfinite (s.thresholdDb) ? s.thresholdDb : 0.0;
    ratio = std::isfinite (s.ratio) && s.ratio > 1.0 ? s.ratio : 1.0;
    knee = std::isfinite (s.kneeDb) && s.kneeDb > 0.0 ? s.kneeDb : 0.0;
    range = std::isfinite (s.rangeDb) && s.rangeDb > 0.0 ? std::min (s.rangeDb, 400.0) : 0.0;
    attackCoef = Ballistics::coefficient (s.attackMs, fs);
    releaseCoef = Ballistics::coefficient (s.releaseMs, fs);
    detector.setMode (s.detectorMode == 1 ? 1 : 0);
    const double window = s.detectorMode == 1 ? s.rmsWindowMs : 0.0;
    detector.setTimes (window, window);

    const int capacity = delay.lines.empty() ? 0 : delay.lines[0].capacity;
    const double la = std::isfinite (s.lookAheadMs) ? std::clamp (s.lookAheadMs, 0.0, 250.0) : 0.0;
    const int newLookAhead = std::min (capacity, (int) std::lround (la * 0.001 * fs));
    // A new look-ahead empties the line, since samples stored for the old delay would come out at
    // the wrong time. With a capacity of 0 the look-ahead stays 0.
    if (newLookAhead != lookAhead && ! delay.lines.empty())
    {
        delay.lines[0].clear();
        delay.lines[0].delay = newLookAhead;
    }
    lookAhead = newLookAhead;

    double target = std::isfinite (s.makeUpDb) ? s.makeUpDb : 0.0;
    // Half the gain change at 0 dB is given back: threshold -20, ratio 4 and no knee give -15 dB,
    // so 7.5 dB is added. Threshold, ratio, knee, range and mode must be set before this call.
    if (s.autoMakeUp)
        target += -0.5 * gainComputer (0.0);
    target = std::clamp (target, -1.0e6, 1.0e6);
    if (firstSettings || rampLength <= 0)
    {
        makeUpApplied = target;
        rampLeft = 0;
    }
    else if (target != makeUpTarget)
    {
        // The ramp starts from the value now applied, so a change in mid-ramp does not jump.
        rampLeft = rampLength;
        makeUpStep = (target - makeUpApplied) / rampLength;
    }
    makeUpTarget = target;
    firstSettings = false;
}

void CompCore::reset() noexcept
{
    for (auto& l : delay.lines)
        l.clear();
    detector.level = 0.0f;
    gain = 0.0f;
    makeUpApplied = makeUpTarget;
    rampLeft = 0;
    // The next apply() sets its make-up at once instead of ramping to it.
    firstSettings = true;
}

double CompCore::gainComputer (double x) const noexcept
{
    const int mode = current.gainMode;
    // Mode 0 works above the threshold, the other modes below it.
    const double over = mode == 0 ? x - threshold : threshold - x;
    double o;
    if (knee <= 0.0)
        o = std::max (over, 0.0);
    else if (over <= -knee / 2.0)
        o = 0.0;
    else if (over >= knee / 2.0)
        o = over;
    else
        o = (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);
    double g = 0.0;
    // Mode 0 turns loud signals down, mode 1 lifts quiet ones and mode 2 turns quiet ones further
    // down. Another mode leaves the gain at 0.
    if (mode == 0)
        g = -o * (1.0 - 1.0 / ratio);
    else if (mode == 1)
        g = o * (1.0 - 1.0 / ratio);
    else if (mode == 2)
        g = -(ratio - 1.0) * o;
    g = std::clamp (g, -range, range);
    // std::clamp lets a NaN through, and in the recursive gain it would stay.
    return std::isnan (g) ? 0.0 : g;
}

float CompCore::process (float sideIn, float mainIn, float& gainDb) noexcept
{
    float s = std::isfinite (sideIn) ? std::clamp (sideIn, -1.0e6f, 1.0e6f) : 0.0f;
    const bool rms = detector.mode == 1;
    s = rms ? s * s : std::abs (s);
    float& level = detector.level;
    // The coefficients are the share kept from the old level, hence 1 minus them here. RMS mode
    // smooths the square, so the root comes after the smoothing.
    level += (s - level) * (1.0f - (level < s ? detector.attackCoef : detector.releaseCoef));
    const float lv = rms ? std::sqrt (std::max (level, 0.0f)) : level;
    // The floor of 1e-12 limits silence to -240 dB and keeps zero out of the logarithm.
    const double xDb = 20.0 * std::log10 (std::max ((double) lv, 1e-12));
    const float target = (float) gainComputer (xDb);
    // Attack means that the gain moves away from 0 in either direction, so modes that raise the
    // level use the same rule.
    const float coef = std::abs (target) > std::abs (gain) ? attackCoef : releaseCoef;
    gain = target + (gain - target) * coef;
    gainDb = gain;
    if (rampLeft > 0)
        makeUpApplied = --rampLeft == 0 ? makeUpTarget : makeUpApplied + makeUpStep;
    const double total = std::clamp ((double) gain + makeUpApplied, -400.0, 400.0);
    const float delayed = delay.lines.empty() ? mainIn : delay.lines[0].process (mainIn);
    return (float) (delayed * dbToGain (total));
}

void CompCore::processRun (const float* side, float* mainIn, float* gainDb, int count) noexcept
{
    // The four spare elements take the padding written by scaledLog10s() and dbToGains().
    alignas (32) double total[expRun + 4], gains[expRun + 4], levels[expRun + 4], levelsDb[expRun + 4];
    for (int done = 0; done < count; done += expRun)
    {
        const int n = std::min (expRun, count - done);
        const float* sideIn = side + done;
        float* io = mainIn + done;
        // process() in three passes: the detector, the levels' logarithms, the gain.
        for (int i = 0; i < n; ++i)
        {
            // Splitting the loop is possible because the detector never depends on the gain. These
            // steps must stay in line with process(), so a change to one belongs in both.
            float s = std::isfinite (sideIn[i]) ? std::clamp (sideIn[i], -1.0e6f, 1.0e6f) : 0.0f;
            const bool rms = detector.mode == 1;
            s = rms ? s * s : std::abs (s);
            float& level = detector.level;
            level += (s - level) * (1.0f - (level < s ? detector.attackCoef : detector.releaseCoef));
            const float lv = rms ? std::sqrt (std::max (level, 0.0f)) : level;
            levels[i] = std::max ((double) lv, 1e-12);
        }
        scaledLog10s (levels, 20.0, levelsDb, n);
        for (int i = 0; i < n; ++i)
        {
            const double xDb = levelsDb[i];
            const float target = (float) gainComputer (xDb);
            const float coef = std::abs (target) > std::abs (gain) ? attackCoef : releaseCoef;
            gain = target + (gain - target) * coef;
            gainDb[done + i] = gain;
            if (rampLeft > 0)
                makeUpApplied = --rampLeft == 0 ? makeUpTarget : makeUpApplied + makeUpStep;
            total[i] = std::clamp ((double) gain + makeUpApplied, -400.0, 400.0);
            io[i] = delay.lines.empty() ? io[i] : delay.lines[0].process (io[i]);
        }
        dbToGains (total, gains, n);
        for (int i = 0; i < n; ++i)
            io[i] = (float) (io[i] * gains[i]);
    }
}

void CompCore::endRun() noexcept
{
    // Called between runs, not per sample: it settles the detector and clears a gain that is tiny
    // or not finite before it is carried on.
    detector.snap();
    if (! std::isfinite (gain) || std::abs (gain) < 1e-15f)
        gain = 0.0f;
}

// --- stage ---

bool CompStage::prepare (double sampleRate, int maxBlockSize)
{
    prepared = false;
    fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    maxBlock = std::max (maxBlockSize, 1);
    // A delay capacity of 0 means the core runs without look-ahead, so the dry and compressed
    // signals stay aligned.
    if (! core.prepare (fs, 0))
        return false;
    samplesPerMs = std::max ((int) std::lround (fs / 1000.0), 1);
    for (auto* b : { &side, &dry, &mainPath, &charPath, &reduction, &charReduction, &wetNoMakeUp, &compressed })
        b->assign ((size_t) maxBlock, 0.0f);

    // Second-order 30 Hz high-pass for the side signal, which keeps rumble and offset from driving
    // the compressor. The corner is held below 0.45 fs for very low rates.
    const double fc = std::min (0.45 * fs, 30.0);
    const double w = 2.0 * std::numbers::pi * fc / fs, alpha = std::sin (w) / std::numbers::sqrt2, c = std::cos (w);
    hpB0 = hpB2 = (1.0 + c) / 2.0 / (1.0 + alpha);
    hpB1 = -(1.0 + c) / (1.0 + alpha);
    hpA1 = -2.0 * c / (1.0 + alpha);
    hpA2 = (1.0 - alpha) / (1.0 + alpha);

    double evenSum = 0.0;
    for (int i = 0; i < 31; ++i)
    {
        // The centre tap is handled first because the sinc formula would divide by zero there. The
        // other odd taps of a half-band filter are zero, which lets runCharacter() skip them when
        // upsampling.
        if (i == 15)
            halfBand[(size_t) i] = 0.5f;
        else if (i % 2 != 0)
            halfBand[(size_t) i] = 0.0f;
        else
        {
            const double x = (i - 15) * std::numbers::pi / 2.0;
            const double win = 0.42 - 0.5 * std::cos (2.0 * std::numbers::pi * i / 30.0)
                               + 0.08 * std::cos (4.0 * std::numbers::pi * i / 30.0);
            halfBand[(size_t) i] = (float) (win * 0.5 * std::sin (x) / x);
            evenSum += halfBand[(size_t) i];
        }
    }
    // Scales the even taps to a sum of 0.5; with the centre's 0.5 the filter then has unit gain at
    // DC.
    for (int i = 0; i < 31; i += 2)
        halfBand[(size_t) i] = (float) (halfBand[(size_t) i] * 0.5 / evenSum);

    rmsCoef = 1.0 - std::exp (-1.0 / (0.01 * fs));
    envelopeRelease = 1.0 - std::exp (-1.0 / (0.1 * fs));
    // These two steps apply once per control period, the others below once per sample. The full 48
    // dB threshold span takes 20 ms, which is 2.4 dB per period at 48 kHz.
    thresholdStep = 48.0 * samplesPerMs / (0.02 * fs);
    ratioStep = 8.5 * samplesPerMs / (0.02 * fs);
    pathMixStep = 1.0 / (0.015 * fs);
    amountStep = 1.0 / (0.02 * fs);
    slowCoef = 1.0 - std::exp (-1.0 / (0.5 * fs));
    makeUpCoef = 1.0 - std::exp (-1.0 / (0.4 * fs));
    envelopeDecay = std::exp (-1.0 / (0.15 * fs));
    startDelay = 0.075 * fs;
    fadeLength = 0.015 * fs;
    prepared = true;
    reset();
    return true;
}

// Places the blend at a value at once instead of letting it ramp. Call it after reset(), which
// would undo the two steps below.
void CompStage::setAmount (double value) noexcept
{
    amount = std::clamp (std::isfinite (value) ? value : 0.0, 0.0, 1.0);
    if (amount > 0.0)
    {
        // Far beyond any start delay, so the opening fade counts as finished. The snap makes the
        // next controlUpdate() put the make-up on its target.
        sinceReset = std::int64_t { 1 } << 40;
        makeUpSnap = true;
    }
}

void CompStage::reset() noexcept
{
    core.reset();
    ch.grDb = ch.memoryDb = ch.rmsPower = ch.envelope = ch.lowPass = 0.0;
    upHistory.fill (0.0f);
    downHistory.fill (0.0f);
    upPosition = downPosition = 0;
    hpZ1 = hpZ2 = 0.0;
    slowAverage = 0.0;
    tickCounter = sinceReset = 0;
    makeUpTarget = makeUpApplied = 0.0;
    inputEnvelope = 0.0;
    // With settingsApplied and pathMixInitialised off, the next controlUpdate() takes threshold,
    // ratio and path at once. The blend amount is not reset here.
    makeUpSnap = pathMixInitialised = characterActive = running = settingsApplied = publishedLast = false;
    lastReduction = 0.0f;
}

void CompStage::controlUpdate (int releaseIndex, int characterIndex, int attackIndex) noexcept
{
    if (settingsApplied)
    {
        thresholdNow += std::clamp (thresholdTarget - thresholdNow, -thresholdStep, thresholdStep);
        ratioNow += std::clamp (ratioTarget - ratioNow, -ratioStep, ratioStep);
    }
    else
    {
        thresholdNow = thresholdTarget;
        ratioNow = ratioTarget;
    }

    const Row& row = rows[characterIndex];
    // Index 1 is the fastest release of the row, 2 the slowest, and 0 follows the slow average
    // reduction. At 3 dB, u is 0.5 and the first row gives 80 + 320 * 0.5 = 240 ms.
    const double u = releaseIndex == 1 ? 0.0 : releaseIndex == 2 ? 1.0 : std::clamp (slowAverage / 6.0, 0.0, 1.0);
    const double releaseMs = row.releaseMin + (row.releaseMax - row.releaseMin) * u;
    const double attackMs = row.attackMs[attackIndex];

    pathMixTarget = characterIndex >= 2 ? 1.0 : 0.0;
    if (! pathMixInitialised)
    {
        // The first update after a reset selects the path without a crossfade.
        pathMix = pathMixTarget;
        pathMixInitialised = true;
    }

    // For characters 0 and 1 the old values stay in ch, because the character path may still be
    // fading out with them.
    if (characterIndex >= 2)
    {
        ch.rmsDetect = characterIndex == 2;
        ch.feedback = characterIndex != 3;
        ch.thresholdDb = thresholdNow;
        ch.ratio = std::max (ratioNow, 1.0);
        ch.attackMs = attackMs;
        // Character 2 releases in two stages: 60 ms down to a memory level, which itself falls at
        // the row's slow release. For the others memoryCoef is 0 and switches the memory off.
        ch.releaseMs = characterIndex == 2 ? 60.0 : releaseMs;
        ch.memoryReleaseMs = characterIndex == 2 ? releaseMs : 0.0;
        ch.saturation = characterIndex == 3 ? 0.16 : characterIndex == 4 ? 0.08 : 0.0;
        ch.lowPassHz = characterIndex == 4 ? 3000.0 : 0.0;
        ch.attackCoef = oneMinusExp (ch.attackMs, fs, 1.0);
        ch.releaseCoef = oneMinusExp (ch.releaseMs, fs, 1.0);
        ch.memoryCoef = oneMinusExp (ch.memoryReleaseMs, fs, 0.0);
        ch.chargeCoef = 1.0 - std::exp (-1.0 / (0.8 * fs));
        ch.lowPassCoef = ch.lowPassHz > 0.0 ? 1.0 - std::exp (-2.0 * std::numbers::pi * ch.lowPassHz / fs) : 0.0;
    }

    makeUpAttack = oneMinusExp (attackMs, fs, 1.0);
    makeUpRelease = oneMinusExp (releaseMs, fs, 1.0);
    // Three attack times plus 30 ms: an attack of 15 ms gives 75 ms, by which the reduction has
    // largely settled.
    startDelay = (3.0 * attackMs + 30.0) * 0.001 * fs;
    if (makeUpSnap)
    {
        makeUpApplied = makeUpTarget;
        makeUpSnap = false;
    }

    CompCoreSettings s;
    s.detectorMode = row.rmsCore ? 1 : 0;
    s.rmsWindowMs = 10.0;
    s.gainMode = 0;
    s.thresholdDb = thresholdNow;
    s.ratio = ratioNow;
    s.kneeDb = 8.0;
    s.rangeDb = 60.0;
    s.attackMs = attackMs;
    s.releaseMs = releaseMs;
    s.makeUpDb = 0.0;
    s.autoMakeUp = false;
    s.lookAheadMs = 0.0;
    // The core is set up again only after a real change. The release tolerates a drift below 1 ms,
    // since the automatic release moves with the average almost every period.
    if (! settingsApplied || std::abs (s.thresholdDb - applied.thresholdDb) >= 1e-9
        || std::abs (s.ratio - applied.ratio) >= 1e-9 || std::abs (s.attackMs - applied.attackMs) >= 1e-9
        || std::abs (s.releaseMs - applied.releaseMs) >= 1.0 || s.detectorMode != applied.detectorMode)
    {
        core.apply (s);
        applied = s;
    }
    settingsApplied = true;
}

void CompStage::activateCharacter() noexcept
{
    ch.memoryDb = ch.rmsPower = ch.envelope = ch.lowPass = 0.0;
    // Starts from the core's present reduction, with the sign turned positive, so the crossfade
    // begins between two similar gains instead of from no reduction.
    ch.grDb = std::max (-(double) core.smoothedGain(), 0.0);
    upHistory.fill (0.0f);
    downHistory.fill (0.0f);
    upPosition = downPosition = 0;
}

void CompStage::runCharacter (int offset, int n) noexcept
{
    constexpr double h = 4.0;
    auto knee = [] (double e) { return e <= -h ? 0.0 : e >= h ? e : (e + h) * (e + h) / (4.0 * h); };
    // The reduction's recursion first, its gains' exponentials four at a time, then the
    // saturation and the low-pass, sample by sample as before.
    alignas (32) double reductionDb[expRun + 4], gains[expRun + 4], powers[expRun + 4], levels[expRun + 4];
    for (int run = offset; run < offset + n; run += expRun)
    {
        const int r = std::min (expRun, offset + n - run);
        for (int i = run; i < run + r; ++i)
        {
            const double x = side[(size_t) i];
            // Power takes 10 log10 and amplitude 20 log10, so both floors mean -140 dB.
            powers[i - run] = ch.rmsDetect ? std::max (ch.rmsPower += (x * x - ch.rmsPower) * rmsCoef, 1e-14)
                                           : std::max (std::abs (x), 1e-7);
        }
        scaledLog10s (powers, ch.rmsDetect ? 10.0 : 20.0, levels, r);
        for (int i = run; i < run + r; ++i)
        {
            const double level = levels[i - run];
            double target, divisor = 1.0;
            if (ch.feedback)
            {
                // The detector hears the level after its own reduction. A level 24 dB over at
                // ratio 4 settles at 18 dB: e is 6, and 6 * 3 is again 18.
                const double e = level - ch.grDb - ch.thresholdDb;
                target = std::min (knee (e) * (ch.ratio - 1.0), 60.0);
                // The loop reacts faster the more gain it has, so its coefficients are divided by
                // 1 plus (ratio - 1) times the knee's slope. Above the knee at ratio 4 that is 4,
                // without which the attack would run four times too fast.
                divisor = 1.0 + (ch.ratio - 1.0) * std::clamp ((e + h) / (2.0 * h), 0.0, 1.0);
            }
            else
            {
                const double e = level - ch.thresholdDb;
                target = std::min (knee (e) * (1.0 - 1.0 / ch.ratio), 60.0);
            }

            if (target > ch.grDb)
                ch.grDb += ch.attackCoef / divisor * (target - ch.grDb);
            else
            {
                // While the memory is charged the reduction releases only down to it, so long
                // compression lets go slowly and a short peak quickly.
                const double floor = ch.memoryCoef > 0.0 ? std::max (ch.memoryDb, target) : target;
                if (ch.grDb > floor)
                    ch.grDb += ch.releaseCoef / divisor * (floor - ch.grDb);
            }
            if (ch.memoryCoef > 0.0)
            {
                // The memory charges over 0.8 s toward the reduction actually reached, and never
                // loses charge in this branch.
                if (target >= ch.memoryDb)
                    ch.memoryDb += std::max (ch.grDb - ch.memoryDb, 0.0) * ch.chargeCoef;
                else
                    ch.memoryDb += (target - ch.memoryDb) * ch.memoryCoef / divisor;
            }
            // Stored negated, since dbToGains() needs the gain in dB; the last pass turns the sign
            // back.
            reductionDb[i - run] = -ch.grDb;
        }
        dbToGains (reductionDb, gains, r);
        for (int i = run; i < run + r; ++i)
        {
            const double grDb = -reductionDb[i - run];
            double y = charPath[(size_t) i] * gains[i - run];
            const double depth = std::clamp (grDb / 12.0, 0.0, 1.0);
            if (ch.saturation > 0.0)
            {
                upPosition = upPosition == 0 ? 15 : upPosition - 1;
                // Each sample is stored twice, 16 slots apart, so the 16 newest always lie in one
                // unbroken stretch with the newest first.
                upHistory[(size_t) upPosition] = upHistory[(size_t) upPosition + 16] = (float) y;
                const float* up = upHistory.data() + upPosition;
                // Four running sums: one chain of dependent additions would set the pace.
                float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
                for (int k = 0; k < 16; k += 4)
                {
                    a0 += halfBand[(size_t) (2 * k)] * up[k];
                    a1 += halfBand[(size_t) (2 * k + 2)] * up[k + 1];
                    a2 += halfBand[(size_t) (2 * k + 4)] * up[k + 2];
                    a3 += halfBand[(size_t) (2 * k + 6)] * up[k + 3];
                }
                const float a = (a0 + a1) + (a2 + a3);
                // Upsampling by two: the first value uses the even taps, doubled because they sum
                // to 0.5. The second needs only the centre tap, 0.5 * 2 = 1, which is a plain
                // delayed sample.
                const float values[2] = { 2.0f * a, up[7] };
                const double drive = depth * ch.saturation;
                for (const float v : values)
                {
                    const double av = std::abs ((double) v);
                    ch.envelope = av > ch.envelope ? av : ch.envelope + (av - ch.envelope) * envelopeRelease;
                    double d = 0.0;
                    if (drive > 0.0 && ch.envelope > 1e-9)
                    {
                        // Dividing by the envelope makes the shape independent of level. For a
                        // steady sine m^3 - 0.75 m leaves just the third harmonic at a quarter of
                        // the size, so with saturation 0.16 and 6 dB of reduction it is 0.08 / 4,
                        // or 2 percent.
                        const double m = v / ch.envelope;
                        d = -drive * ch.envelope * (m * m * m - 0.75 * m);
                    }
                    downPosition = downPosition == 0 ? 30 : downPosition - 1;
                    downHistory[(size_t) downPosition] = downHistory[(size_t) downPosition + 31] = (float) d;
                }
                // Two values went in for this one sum, which filters and halves the rate in one
                // step. Only the added distortion passes through here, so y itself is neither
                // delayed nor filtered.
                const float* down = downHistory.data() + downPosition;
                float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
                for (int k = 0; k < 28; k += 4)
                {
                    s0 += halfBand[(size_t) k] * down[k];
                    s1 += halfBand[(size_t) k + 1] * down[k + 1];
                    s2 += halfBand[(size_t) k + 2] * down[k + 2];
                    s3 += halfBand[(size_t) k + 3] * down[k + 3];
                }
                s0 += halfBand[28] * down[28];
                s1 += halfBand[29] * down[29];
                s2 += halfBand[30] * down[30];
                const float sum = (s0 + s1) + (s2 + s3);
                y += sum;
            }
            if (ch.lowPassCoef > 0.0)
            {
                ch.lowPass += (y - ch.lowPass) * ch.lowPassCoef;
                // The dulling grows with the reduction: none at 0 dB, half at 6 dB and the full
                // low-pass from 12 dB on.
                y += (ch.lowPass - y) * depth;
            }
            charPath[(size_t) i] = (float) y;
            charReduction[(size_t) i] = (float) -grDb;
        }
    }
}

void CompStage::process (float* channel, int numSamples, double mix, const BypassRamp& ramp, int attackIndex,
                         int releaseIndex, int characterIndex, double thresholdDb, double ratio) noexcept
{
    published = false;
    amountTarget = std::clamp (std::isfinite (mix) ? mix : 0.0, 0.0, 1.0);
    if (std::isfinite (thresholdDb))
        thresholdTarget = std::clamp (thresholdDb, -48.0, 0.0);
    if (std::isfinite (ratio))
        ratioTarget = std::clamp (ratio, 1.5, 10.0);

    // Only when both the target and the ramping amount are 0 is the work skipped. The states are
    // cleared once on the way out, so a later start does not resume old levels.
    if (amountTarget == 0.0 && amount == 0.0)
    {
        if (running)
            reset();
        lastReduction = 0.0f;
        publishedLast = false;
        return;
    }
    // The buffers hold maxBlock samples, so a longer block is left as it came.
    if (! prepared || channel == nullptr || numSamples <= 0 || numSamples > maxBlock)
        return;

    attackIndex = std::clamp (attackIndex, 0, 2);
    releaseIndex = std::clamp (releaseIndex, 0, 2);
    characterIndex = std::clamp (characterIndex, 0, 4);
    character = characterIndex;
    running = true;
    // When the ramp is fully off the detectors still run but the channel is not written, so the
    // reduction is up to date when the stage returns.
    const bool audible = ramp.audible();
    std::copy_n (channel, numSamples, dry.data());
    std::copy_n (channel, numSamples, mainPath.data());
    std::copy_n (channel, numSamples, charPath.data());

    const double presence = std::pow (10.0, -2.5);
    int done = 0;
    while (done < numSamples)
    {
        // The counter runs on across blocks, so control periods ignore block edges. At 48 samples
        // per period a block of 100 splits into 48, 48 and 4, and the next one begins with 44.
        const int phase = (int) (tickCounter % samplesPerMs);
        if (phase == 0)
            controlUpdate (releaseIndex, characterIndex, attackIndex);
        const int n = std::min (samplesPerMs - phase, numSamples - done);

        for (int i = done; i < done + n; ++i)
        {
            const double x = mainPath[(size_t) i];
            const double y = hpB0 * x + hpZ1;
            hpZ1 = hpB1 * x - hpA1 * y + hpZ2;
            hpZ2 = hpB2 * x - hpA2 * y;
            side[(size_t) i] = (float) y;
        }
        if (! std::isfinite (hpZ1) || ! std::isfinite (hpZ2))
            hpZ1 = hpZ2 = 0.0;

        // The character path keeps running after its target drops to 0 until the crossfade has
        // finished.
        const bool active = pathMixTarget > 0.0 || pathMix > 0.0;
        if (active && ! characterActive)
            activateCharacter();
        characterActive = active;

        // The core runs for each character, as both the crossfade and activateCharacter() rely on
        // its gain. It overwrites mainPath but leaves side and charPath for runCharacter().
        core.processRun (side.data() + done, mainPath.data() + done, reduction.data() + done, n);
        core.endRun();
        if (characterActive)
            runCharacter (done, n);

        // The recursions first, sample by sample; the make-up gains' exponentials then four
        // at a time, and the outputs last.
        alignas (32) double makeUp[expRun + 4], gains[expRun + 4], mixed[expRun], wets[expRun];
        for (int run = done; run < done + n; run += expRun)
        {
            // A period can exceed the 64-sample buffers: at 96 kHz it has 96 samples and is done
            // as 64 and 32.
            const int r = std::min (expRun, done + n - run);
            for (int j = 0; j < r; ++j)
            {
                const int i = run + j;
                double m = mainPath[(size_t) i];
                double red = reduction[(size_t) i];
                if (characterActive)
                {
                    pathMix += std::clamp (pathMixTarget - pathMix, -pathMixStep, pathMixStep);
                    m += (charPath[(size_t) i] - m) * pathMix;
                    red += (charReduction[(size_t) i] - red) * pathMix;
                    reduction[(size_t) i] = (float) red;
                }
                slowAverage += (std::max (-red, 0.0) - slowAverage) * slowCoef;
                amount += std::clamp (amountTarget - amount, -amountStep, amountStep);
                const double d = dry[(size_t) i];
                inputEnvelope = std::max (inputEnvelope * envelopeDecay, std::abs (d));
                // Below -50 dB the make-up target is frozen; otherwise a pause, with its lack of
                // reduction, would pull it down and the next phrase would start too quiet.
                if (inputEnvelope > presence)
                    makeUpTarget += (std::max (-red, 0.0) - makeUpTarget) * makeUpCoef;
                makeUpApplied += (makeUpTarget - makeUpApplied) * (makeUpApplied < makeUpTarget ? makeUpAttack : makeUpRelease);
                makeUp[j] = makeUpApplied;
                mixed[j] = m;
                if (audible)
                {
                    // sinceReset advances only after the whole period, so the offset within it is
                    // added here. At 48 kHz and a 15 ms attack the wet signal is silent for 3600
                    // samples and then fades in over 720.
                    const double fade = std::clamp (((double) (sinceReset + (i - done)) - startDelay) / fadeLength, 0.0, 1.0);
                    wets[j] = fade * amount * ramp.valueAt (i, numSamples);
                }
            }
            dbToGains (makeUp, gains, r);
            for (int j = 0; j < r; ++j)
            {
                const int i = run + j;
                const double g = gains[j], m = mixed[j];
                // mainPath must be overwritten only after m was read from it into mixed.
                mainPath[(size_t) i] = (float) (g * m);
                if (audible)
                {
                    const double d = dry[(size_t) i], wet = wets[j];
                    channel[i] = (float) (d + (g * m - d) * wet);
                    // The same blend without the make-up, kept for the meter.
                    wetNoMakeUp[(size_t) i] = (float) (d + (m - d) * wet);
                    compressed[(size_t) i] = (float) m;
                }
            }
        }
        if (! std::isfinite (ch.grDb))
            ch.grDb = 0.0;
        tickCounter += n;
        sinceReset += n;
        done += n;
    }

    lastReduction = audible ? reduction[(size_t) numSamples - 1] : 0.0f;
    if (meterEnabled && audible)
    {
        // These are pointers into the stage's own buffers, so they hold this block's data only
        // until the next process() or prepare(). The last value is true when the block before was
        // not published.
        pub = { dry.data(), compressed.data(), wetNoMakeUp.data(), reduction.data(), numSamples,
                character == 0 || character == 2, ! publishedLast };
        published = true;
    }
    publishedLast = published;
}
} // namespace dsp
