/*
 * Measures how far a played note drifts from a target pitch by mixing the input with oscillators
 * at one, two and four times the target and low-pass filtering the products. The phase of each
 * filtered pair turns at the frequency error, and levelStepDone() accumulates that turning while
 * the signal is loud and settled. drain() pulls new samples from the fifo, bridges gaps with
 * advance() and hands the rest to process(). retune() must set a target before process() does any
 * work.
 */
#include "dsp/StrobeState.h"

#include "dsp/TunerFifo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double multipliers[StrobeState::detectorCount] = { 1.0, 2.0, 4.0 };

// Wraps negative values upward too: -0.25 gives 0.75.
double frac (double x) { return x - std::floor (x); }
double flushTiny (double x) { return std::abs (x) < 1e-30 ? 0.0 : x; }
} // namespace

StrobeState::StrobeState()
{
    prepare (48000.0);
}

void StrobeState::prepare (double sessionRate)
{
    // Written negated so that NaN is rejected as well, leaving the earlier setup in force.
    if (! (sessionRate > 0.0))
        return;
    sampleRate = std::max (sessionRate, 8000.0);
    peakDecay = std::pow (10.0, -24.0 / sampleRate);
    // One-pole coefficients with time constants of 5 and 20 ms, scaled for one update per
    // levelStep samples.
    fastCoef = 1.0 - std::exp (-levelStep / (0.005 * sampleRate));
    slowCoef = 1.0 - std::exp (-levelStep / (0.02 * sampleRate));
    scratch.resize (TunerFifo::maxRead);
    // Increments and filter coefficients depend on the rate, so a selected note has to be retuned.
    if (currentNote >= 0)
        retune (currentNote, reference);
    else
        reset();
}

void StrobeState::setFloorDb (double floorDb)
{
    // Divides by 10, not 20, because the gate compares power: -60 dB is 1e-6.
    gatePower = std::pow (10.0, floorDb / 10.0);
}

void StrobeState::setOscillator (Detector& d)
{
    d.oscCos = std::cos (twoPi * d.phase);
    d.oscNegSin = -std::sin (twoPi * d.phase);
}

void StrobeState::retune (int note, double referenceHz)
{
    reference = referenceHz > 0.0 ? referenceHz : 440.0;
    target = std::pow (2.0, (note - 69) / 12.0) * reference;
    // Low notes get a narrower filter, within 2 to 12 Hz: 27.5 Hz gives 3.44, 440 Hz gives 12.
    const double fc = std::clamp (target / 8.0, 2.0, 12.0);
    smoothing = 1.0 - std::exp (-twoPi * fc / sampleRate);
    // Twelve filter time constants: at 48000 Hz and fc = 12 this is 7640 samples, about 0.16 s.
    settleLimit = (std::int32_t) std::ceil (12.0 * sampleRate / (twoPi * fc));
    for (int i = 0; i < detectorCount; ++i)
    {
        auto& d = detectors[i];
        d.multiplier = multipliers[i];
        // Leaves out multiples too near half the sample rate: at 8000 Hz the limit is 3600, so a
        // 1000 Hz target loses its fourfold detector.
        d.enabled = d.multiplier * target < 0.45 * sampleRate;
        d.increment = d.enabled ? d.multiplier * target / sampleRate : 0.0;
        d.stepCos = std::cos (twoPi * d.increment);
        d.stepSin = std::sin (twoPi * d.increment);
    }
    reset();
    // Has to follow reset(), which sets currentNote to -1.
    currentNote = note;
}

void StrobeState::restartLevels()
{
    peak = fastPower = slowPower = silenceReference = 0.0;
    blockPeak = blockPower = 0.0;
    hold = 0;
    gateOpen = silent = false;
    sampleCount = 0;
}

void StrobeState::reset()
{
    restartLevels();
    totalSamples = 0;
    currentNote = -1;
    for (auto& d : detectors)
    {
        d.phase = 0.0;
        d.oscCos = 1.0;
        d.oscNegSin = 0.0;
        d.phaseError = d.strobePhase = d.rate = 0.0;
    }
    clearFilters();
}

// Drops lock and filter memory but keeps oscillator phases, phaseError and strobePhase, so the
// display resumes where it stood.
void StrobeState::clearFilters()
{
    for (auto& d : detectors)
    {
        std::fill (std::begin (d.filterI), std::end (d.filterI), 0.0);
        std::fill (std::begin (d.filterQ), std::end (d.filterQ), 0.0);
        d.lastI = d.lastQ = d.magnitude = 0.0;
        d.settling = 0;
        d.locked = false;
    }
}

void StrobeState::advance (std::int64_t count)
{
    if (count < 0)
        return;
    totalSamples += count;
    for (auto& d : detectors)
        if (d.enabled)
        {
            // Keeps the oscillators where they would be had the skipped samples been processed.
            // The product is wrapped before the small phase is added, to keep precision: 250
            // samples at 0.01 add 0.5 of a cycle.
            d.phase = frac (frac ((double) count * d.increment) + d.phase);
            setOscillator (d);
        }
    clearFilters();
    restartLevels();
}

void StrobeState::levelStepDone()
{
    const double power = blockPower / levelStep;
    peak = std::max (peak * peakDecay, blockPeak);
    fastPower += (power - fastPower) * fastCoef;
    slowPower += (power - slowPower) * slowCoef;
    blockPeak = blockPower = 0.0;

    // The gate closes 1 dB below its opening level (0.794 in power), so a level near the threshold
    // does not make it chatter.
    if (! gateOpen && slowPower >= gatePower)
        gateOpen = true;
    else if (gateOpen && slowPower < 0.794 * gatePower)
        gateOpen = false;

    // 0.004 in power is 0.063 in amplitude: the detectors' own threshold.
    if (fastPower < 0.004 * peak * peak)
    {
        if (! silent)
        {
            // On entering silence the filters are cleared once, so their ringing is not measured
            // as a note.
            silent = true;
            silenceReference = peak;
            hold = 0;
            clearFilters();
        }
        else if ((hold += levelStep) >= (std::int32_t) std::lround (0.1 * sampleRate))
        {
            // Long enough quiet: forget the old peak so a softer note is measured on its own.
            peak = std::sqrt (fastPower);
            // The peak now matches the present level, so a later step can leave silence without a
            // louder note.
            hold = 0;
        }
    }
    else
        silent = false;

    const double step = levelStep / sampleRate;
    for (auto& d : detectors)
    {
        if (! d.enabled)
            continue;
        const double I = d.filterI[stages - 1], Q = d.filterQ[stages - 1];
        d.magnitude = std::sqrt (I * I + Q * Q);
        // The test against zero matters when peak is 0, where the comparison before it would pass.
        if (gateOpen && d.magnitude >= 0.063 * peak && d.magnitude > 0.0)
        {
            // Phase counts only if the previous step was locked too, so both ends of the
            // difference come from settled filters.
            const bool wasLocked = d.locked;
            d.settling = std::min (d.settling + levelStep, settleLimit);
            d.locked = d.settling >= settleLimit;
            if (wasLocked)
            {
                // Phase change since the last step, from the conjugate product.
                const double dphi = std::atan2 (Q * d.lastI - I * d.lastQ, I * d.lastI + Q * d.lastQ) / twoPi / d.multiplier;
                // dphi is in cycles of the fundamental, positive when sharp; dividing by the
                // multiplier makes the detectors agree. Playing 441 Hz against 440 adds one cycle
                // per second in each enabled detector.
                d.phaseError += dphi;
                // Scaling by 440 / target makes equal cents turn the strobe equally fast: 0.25 Hz
                // sharp at 110 Hz moves it like 1 Hz at 440.
                d.strobePhase = frac (d.strobePhase + dphi * 440.0 / target);
                d.batchPhase += dphi;
                d.batchTime += step;
            }
        }
        else
        {
            // One weak step restarts the whole settling time, while the accumulated phases stay.
            d.settling = 0;
            d.locked = false;
        }
        d.lastI = I;
        d.lastQ = Q;
        for (int s = 0; s < stages; ++s)
        {
            // Clears tiny leftovers, since a decaying filter would otherwise drift into slow
            // subnormal arithmetic.
            d.filterI[s] = flushTiny (d.filterI[s]);
            d.filterQ[s] = flushTiny (d.filterQ[s]);
        }
    }
}

void StrobeState::process (const float* samples, int count)
{
    if (samples == nullptr || count <= 0 || ! (target > 0.0))
        return;
    // Sums cover one call. Cycles over seconds give Hz, and rate moves 40 % of the way there; a
    // call without a locked step leaves rate unchanged.
    for (auto& d : detectors)
        d.batchPhase = d.batchTime = 0.0;
    for (int n = 0; n < count; ++n)
    {
        // A NaN or infinity would stay in the recursive filters and level averages, so it is
        // replaced by silence.
        const double x = std::isfinite (samples[n]) ? samples[n] : 0.0;
        for (auto& d : detectors)
        {
            if (! d.enabled)
                continue;
            double inI = x * d.oscCos, inQ = x * d.oscNegSin;
            for (int s = 0; s < stages; ++s)
            {
                d.filterI[s] += (inI - d.filterI[s]) * smoothing;
                d.filterQ[s] += (inQ - d.filterQ[s]) * smoothing;
                // Each stage filters the output of the one before, which steepens the roll-off.
                inI = d.filterI[s];
                inQ = d.filterQ[s];
            }
            // The accumulated phase is the reference from which setOscillator() rebuilds the
            // rotated pair, so both must advance once per sample.
            d.phase = frac (d.phase + d.increment);
            // Rotate (cos, -sin) by one increment; exact every 256 samples against drift.
            const double c = d.oscCos * d.stepCos + d.oscNegSin * d.stepSin;
            // Uses the old oscCos, which is why both results are held in locals before being
            // stored.
            const double s = d.oscNegSin * d.stepCos - d.oscCos * d.stepSin;
            d.oscCos = c;
            d.oscNegSin = s;
        }
        blockPeak = std::max (blockPeak, std::abs (x));
        blockPower += x * x;
        ++totalSamples;
        if (++sampleCount % renormaliseEvery == 0)
            for (auto& d : detectors)
                if (d.enabled)
                    setOscillator (d);
        if (sampleCount % levelStep == 0)
            levelStepDone();
        // Level steps stay evenly spaced across this wrap only if renormaliseEvery is a multiple
        // of levelStep.
        if (sampleCount >= renormaliseEvery)
            sampleCount = 0;
    }
    // The drift rate follows the phase advance of each batch (one timer tick).
    for (auto& d : detectors)
        if (d.batchTime > 0.0)
            d.rate += 0.4 * (d.batchPhase / d.batchTime - d.rate);
}

void StrobeState::drain (const TunerFifo& fifo)
{
    if (scratch.empty())
        return;
    if (! fifoStarted)
    {
        // The first call starts at the fifo's reported write position, so earlier audio is not
        // replayed.
        fifoCursor = fifo.written();
        fifoStarted = true;
    }
    std::uint32_t skipped = 0;
    const int got = fifo.readNew (fifoCursor, scratch.data(), (int) scratch.size(), skipped);
    // The gap comes before the samples just read, so the oscillators must cross it first.
    if (skipped > 0)
        advance (skipped);
    process (scratch.data(), got);
}
} // namespace dsp
