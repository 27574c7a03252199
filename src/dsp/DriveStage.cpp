#include "dsp/DriveStage.h"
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
constexpr double inputResistance = 4700.0;   // op-amp gain-setting resistor to ground
constexpr double feedbackCap = 51e-12;       // across the gain pot in the feedback loop
constexpr double bandCornerHz = 720.0;       // 4.7 k with 47 nF in the gain leg
constexpr double couplingHz = 12.0;
constexpr double splitHz = 1500.0;

// Silicon signal diodes (1N4148 class): saturation current and n * thermal voltage.
constexpr double diodeIs = 2.52e-9;
constexpr double diodeNVt = 0.0452892;
constexpr double diodeSlope = 5.564240481174319e-8;     // 2 Is / nVt
constexpr double diodeSlopeHalf = 2.7821202405871596e-8; // Is / (2 nVt)

// A screamer-style pedal: the clean signal plus the clipped feedback voltage, a 1 k / 220 nF
// low-pass into the tone stage with a lift above 1.5 kHz, gain 1 + (51 k .. 551 k) / 4.7 k,
// 1 V peak at full scale. Make-up falls with gain as the clipped part grows.
const DriveModel screamer {
    1.0,
    21.5, 41.4,
    723.4,
    9.5,
    { -4.0, -4.4, -4.8, -5.2, -5.6, -6.0, -6.4, -6.8, -7.2, -7.6, -8.0 },
    { 800.0, 920.0, 1060.0, 1220.0, 1400.0, 1600.0, 1840.0, 2120.0, 2440.0, 2800.0, 3200.0 },
    { -12.0, -9.6, -7.2, -4.8, -2.4, 0.0, 2.4, 4.8, 7.2, 9.6, 12.0 },
    0.0,
    true,
    false,
};

// The same circuit with one diode pair replaced by two in series on one side: even harmonics,
// a little more level before the clip.
const DriveModel asymmetricScreamer {
    1.0,
    21.5, 41.4,
    723.4,
    9.5,
    { -4.6, -5.0, -5.4, -5.8, -6.2, -6.6, -7.0, -7.4, -7.8, -8.2, -8.6 },
    { 800.0, 920.0, 1060.0, 1220.0, 1400.0, 1600.0, 1840.0, 2120.0, 2440.0, 2800.0, 3200.0 },
    { -12.0, -9.6, -7.2, -4.8, -2.4, 0.0, 2.4, 4.8, 7.2, 9.6, 12.0 },
    0.0,
    true,
    true,
};

// More gain range and a 5 kHz output low-pass: a darker, thicker drive.
const DriveModel darkDrive {
    1.0,
    24.0, 46.0,
    560.0,
    6.0,
    { -5.0, -5.6, -6.2, -6.8, -7.4, -8.0, -8.6, -9.2, -9.8, -10.4, -11.0 },
    { 600.0, 700.0, 810.0, 940.0, 1090.0, 1260.0, 1460.0, 1690.0, 1960.0, 2270.0, 2630.0 },
    { -12.0, -9.6, -7.2, -4.8, -2.4, 0.0, 2.4, 4.8, 7.2, 9.6, 12.0 },
    5000.0,
    true,
    false,
};

// Low gain, no coupling high-pass and a flatter top: a clean boost that only clips when pushed.
const DriveModel boost {
    1.0,
    6.0, 26.0,
    1500.0,
    3.0,
    { -1.0, -1.4, -1.8, -2.2, -2.6, -3.0, -3.4, -3.8, -4.2, -4.6, -5.0 },
    { 1200.0, 1380.0, 1590.0, 1830.0, 2100.0, 2420.0, 2780.0, 3200.0, 3680.0, 4230.0, 4870.0 },
    { -9.0, -7.2, -5.4, -3.6, -1.8, 0.0, 1.8, 3.6, 5.4, 7.2, 9.0 },
    0.0,
    false,
    false,
};

const DriveModel* const models[DriveStage::modelCount] = { &screamer, &asymmetricScreamer, &darkDrive, &boost };

float knobOrCentre (float k) noexcept
{
    return std::isnan (k) ? 5.0f : std::clamp (k, 0.0f, 10.0f);
}

double catmullRom (const std::array<double, 11>& p, double k) noexcept
{
    k = std::isnan (k) ? 5.0 : std::clamp (k, 0.0, 10.0);
    const int i = std::min ((int) k, 9);
    const double t = k - i;
    const double p0 = p[(std::size_t) std::max (i - 1, 0)], p1 = p[(std::size_t) i], p2 = p[(std::size_t) i + 1],
                 p3 = p[(std::size_t) std::min (i + 2, 10)];
    return 0.5 * (2.0 * p1 + (p2 - p0) * t + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * t * t
                  + (3.0 * p1 - p0 - 3.0 * p2 + p3) * t * t * t);
}

void tableSegment (double k, int& i, double& t) noexcept
{
    k = std::clamp (k, 0.0, 10.0);
    i = std::min ((int) k, 9);
    t = k - i;
}

double diodeNewton (double v, double invR, double I, bool asymmetric) noexcept
{
    double id, slope;
    if (asymmetric)
    {
        const double d = std::exp (std::clamp (v / (2.0 * diodeNVt), -80.0, 80.0));
        const double f = std::exp (std::clamp (-v / diodeNVt, -80.0, 80.0));
        id = diodeIs * (d - 1.0) - diodeIs * (f - 1.0);
        slope = diodeSlope * f + diodeSlopeHalf * d;
    }
    else
    {
        const double d = std::exp (std::clamp (v / diodeNVt, -80.0, 80.0));
        id = diodeIs * (d - 1.0 / d);
        slope = diodeSlope * (d + 1.0 / d);
    }
    return v - (v * invR + id - I) / (invR + slope);
}

// ---- The clipper four raised samples at a time ----
// Each sample starts from its own guess instead of its neighbour's solution, so the lanes are
// independent; the bracket, the Newton step and the stopping rule are the scalar solver's.
using vec::Double4;
using vec::Int4;
using vec::splat;
inline Double4 vmin (Double4 a, Double4 b) noexcept { return a < b ? a : b; }
inline Double4 vmax (Double4 a, Double4 b) noexcept { return a > b ? a : b; }
inline Double4 vabs (Double4 a) noexcept { return a < 0.0 ? -a : a; }
inline bool anyOf (Int4 m) noexcept { return (m[0] | m[1] | m[2] | m[3]) != 0; }

// ln x for positive normal x: exponent from bits, then the atanh series of the significand.
inline Double4 logOf (Double4 x) noexcept
{
    Int4 k;
    const Double4 m = vec::significand (x, k);
    const Double4 t = (m - 1.0) / (m + 1.0), t2 = t * t;
    Double4 p = splat (1.0 / 19.0);
    p = p * t2 + 1.0 / 17.0;
    p = p * t2 + 1.0 / 15.0;
    p = p * t2 + 1.0 / 13.0;
    p = p * t2 + 1.0 / 11.0;
    p = p * t2 + 1.0 / 9.0;
    p = p * t2 + 1.0 / 7.0;
    p = p * t2 + 1.0 / 5.0;
    p = p * t2 + 1.0 / 3.0;
    p = p * t2 + 1.0;
    const Double4 kd = __builtin_convertvector (k, Double4);
    return kd * 0.6931471805599453 + 2.0 * t * p;
}

inline Double4 newtonOf (Double4 v, Double4 invR, Double4 I, bool asymmetric) noexcept
{
    Double4 id, slope;
    if (asymmetric)
    {
        const Double4 d = vec::exp (vmin (vmax (v * (1.0 / (2.0 * diodeNVt)), splat (-80.0)), splat (80.0)));
        const Double4 f = vec::exp (vmin (vmax (-v * (1.0 / diodeNVt), splat (-80.0)), splat (80.0)));
        id = diodeIs * (d - 1.0) - diodeIs * (f - 1.0);
        slope = diodeSlope * f + diodeSlopeHalf * d;
    }
    else
    {
        const Double4 d = vec::exp (vmin (vmax (v * (1.0 / diodeNVt), splat (-80.0)), splat (80.0)));
        const Double4 inv = 1.0 / d;
        id = diodeIs * (d - inv);
        slope = diodeSlope * (d + inv);
    }
    return v - (v * invR + id - I) / (invR + slope);
}

void solveFourClippers (const double* Rs, const double* Is, double* out, bool asymmetric) noexcept
{
    Double4 R, I;
    std::memcpy (&R, Rs, sizeof R);
    std::memcpy (&I, Is, sizeof I);
    const Double4 e = R * I;
    const Double4 invR = 1.0 / R;
    Double4 lo = vmin (e, splat (0.0)), hi = vmax (e, splat (0.0));
    const auto strong = vabs (e) > 0.2;
    Double4 bound;
    if (! asymmetric)
    {
        // asinh(y) = ln(y + sqrt(y^2 + 1)) for y = |I| / (2 Is), with the sign of I.
        const Double4 y = vabs (I) * (1.0 / (2.0 * diodeIs));
        Double4 root {};
        for (int k = 0; k < 4; ++k)
            root[k] = std::sqrt (y[k] * y[k] + 1.0);
        const Double4 a = diodeNVt * logOf (vmax (y + root, splat (1.0)));
        bound = I < 0.0 ? -a : a;
    }
    else
    {
        const Double4 up = 2.0 * diodeNVt * logOf (vmax (1.0 + I * (1.0 / diodeIs), splat (1.0)));
        const Double4 down = -diodeNVt * logOf (vmax (1.0 - I * (1.0 / diodeIs), splat (1.0)));
        bound = I >= 0.0 ? up : down;
    }
    const auto positive = I > 0.0;
    hi = (strong & positive) != 0 ? vmin (bound, hi) : hi;
    lo = (strong & ~positive) != 0 ? vmax (bound, lo) : lo;

    // The guess: with the diodes hard on, the voltage that carries all the current; else the
    // divider of R with the diodes' small-signal resistance at zero.
    const double slopeAtZero = asymmetric ? diodeSlope + diodeSlopeHalf : 2.0 * diodeSlope;
    Double4 v = strong ? bound : e / (1.0 + R * slopeAtZero);
    v = vmin (vmax (v, lo), hi);
    Int4 active = e != 0.0;
    for (int step = 0; step < 4 && anyOf (active); ++step)
    {
        Double4 next = newtonOf (v, invR, I, asymmetric);
        const auto below = next < lo, above = next > hi;
        if (anyOf (below | above))
        {
            const Double4 fromBound = vmin (vmax (newtonOf (below ? lo : hi, invR, I, asymmetric), lo), hi);
            next = (below | above) ? fromBound : next;
        }
        const auto done = vabs (next - v) < 0.001;
        v = active ? next : v;
        active = active & ~done;
    }
    // The scalar solver's start (the neighbour's solution) is already close, so its last step
    // is a small one; from a guess the last accepted step can be near the tolerance, so one
    // more step (kept in the bracket) brings the lanes to the same closeness.
    v = vmin (vmax (newtonOf (v, invR, I, asymmetric), lo), hi);
    v = e != 0.0 ? v : splat (0.0);
    std::memcpy (out, &v, sizeof v);
}
} // namespace

const DriveModel& DriveStage::model (int slot) noexcept
{
    return *models[slot >= 0 && slot < modelCount ? slot : 0];
}

void DriveStage::selectModel (int slot) noexcept
{
    slot = slot >= 0 && slot < modelCount ? slot : 0;
    pendingSlot = slot;
    if (! designed)
    {
        // Nothing heard yet: the first block starts on it.
        modelSlot = slot;
        m = &model (slot);
        return;
    }
    if (slot != modelSlot)
        fadeState = 1;
    else if (fadeState == 1)
        fadeState = 2; // asked back before the switch: the model playing fades in again
}

double DriveStage::onePoleCoef (double hz, double rate) noexcept
{
    const double g = std::tan (std::numbers::pi * std::min (hz, 0.45 * rate) / rate);
    return g / (1.0 + g);
}

bool DriveStage::prepare (double rate, int configuredFactor)
{
    ready = false;
    sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : 48000.0;
    factor = configuredFactor != 0 ? configuredFactor : sampleRate <= 50000.0 ? 8 : sampleRate <= 100000.0 ? 4 : 2;
    if (factor < 2 || factor > maxFactor || ! oversampler.prepare (factor, 2, tapsPerPhase))
        return false;
    knobSlew = (float) (32000.0 / sampleRate);
    fadeStep = (float) (3200.0 / sampleRate);
    levelCoef = 1.0 - std::exp (-6400.0 / sampleRate);
    reset();
    designed = false;
    ready = true;
    return true;
}

void DriveStage::reset() noexcept
{
    oversampler.reset();
    for (OnePole* f : { &bandHighPass, &feedbackLowPass, &coupling, &firstCorner, &split, &tone, &finalLowPass })
        f->s = 0.0;
    clipperSolution = 0.0;
    gainStart = gainEnd = 1.0;
    ring.fill (0.0f);
    ringPos = 0;
    fadeLevel = fadeStart = 1.0f;
    fadeState = 0;
}

void DriveStage::warmFromRing() noexcept
{
    // Oldest first: the ring's write position holds the oldest input.
    for (int k = 0; k < delaySamples; ++k)
        warmRun[(std::size_t) k] = ring[(std::size_t) ((ringPos + k) % delaySamples)];
    rStart = rEnd;
    gainStart = gainEnd;
    render (warmRun.data(), delaySamples, false);
}

void DriveStage::setTargets (float gainKnob, float toneKnob, float volumeDb) noexcept
{
    knobTarget[0] = std::isnan (gainKnob) ? 5.0f : gainKnob;
    knobTarget[1] = std::isnan (toneKnob) ? 5.0f : toneKnob;
    levelTargetDb = std::isnan (volumeDb) ? 0.0 : std::clamp ((double) volumeDb, -12.0, 12.0);
    if (! designed)
    {
        knobCurrent = knobTarget;
        levelDb = levelTargetDb;
        design();
        rStart = rEnd;
        gainStart = gainEnd;
        designed = true;
    }
}

double DriveStage::outputGainNow() const noexcept
{
    return std::pow (10.0, (catmullRom (m->makeupDb, knobCurrent[0]) + levelDb) / 20.0);
}

void DriveStage::setParameters (double x) noexcept
{
    fadeStart = fadeLevel;
    const float fadeMove = (float) (x * runLength) * fadeStep;
    if (fadeState == 1)
    {
        if (fadeLevel > 0.0f)
        {
            fadeLevel = std::max (0.0f, fadeLevel - fadeMove);
        }
        else
        {
            // Silent since the last run: restart on the new constants, warmed on the inputs the
            // old model last heard, and fade in from here.
            const auto kept = ring;
            const int keptPos = ringPos;
            reset();
            ring = kept;
            ringPos = keptPos;
            modelSlot = pendingSlot;
            m = &model (modelSlot);
            design();
            warmFromRing();
            fadeLevel = fadeStart = 0.0f;
            fadeState = 2;
        }
    }
    if (fadeState == 2)
    {
        fadeLevel = std::min (1.0f, fadeLevel + fadeMove);
        if (fadeLevel >= 1.0f)
            fadeState = 0;
    }
    rStart = rEnd;
    const float maxMove = (float) (x * runLength) * knobSlew;
    bool moved = false;
    for (std::size_t i = 0; i < knobCurrent.size(); ++i)
    {
        const float d = knobTarget[i] - knobCurrent[i];
        if (std::fabs (d) < 1e-6f)
            continue;
        knobCurrent[i] += std::clamp (d, -maxMove, maxMove);
        moved = true;
    }
    if (moved)
        design();
    if (std::fabs (levelTargetDb - levelDb) >= 1e-4)
        levelDb += (levelTargetDb - levelDb) * levelCoef * x;
    gainStart = gainEnd;
    gainEnd = outputGainNow();
}

void DriveStage::design() noexcept
{
    const double fs = sampleRate, G = factor * fs;
    const double gainDb = m->lowDb + (knobOrCentre (knobCurrent[0]) / 10.0) * (m->highDb - m->lowDb);
    rEnd = std::max (1.0, (std::pow (10.0, gainDb / 20.0) - 1.0) * inputResistance);

    bandHighPass.g = onePoleCoef (bandCornerHz, fs);
    feedbackLowPass.g = onePoleCoef (1.0 / (2.0 * std::numbers::pi * rEnd * feedbackCap), fs);

    coupling.g = onePoleCoef (couplingHz, G);
    firstCorner.g = onePoleCoef (m->firstCornerHz, G);
    split.g = onePoleCoef (splitHz, G);
    shelfGain = std::pow (10.0, m->shelfDb / 20.0) - 1.0;

    const float toneKnob = knobOrCentre (knobCurrent[1]);
    int i;
    double t;
    tableSegment (toneKnob, i, t);
    const double corner = m->toneHz[(std::size_t) i] * std::pow (m->toneHz[(std::size_t) i + 1] / m->toneHz[(std::size_t) i], t);
    const double db = m->toneDb[(std::size_t) i] + (m->toneDb[(std::size_t) i + 1] - m->toneDb[(std::size_t) i]) * t;
    tone.g = onePoleCoef (corner, G);
    toneGain = std::pow (10.0, db / 20.0);
    toneBlend = knobCurrent[1] != 5.0f;
    if (m->finalCornerHz > 0.0)
        finalLowPass.g = onePoleCoef (m->finalCornerHz, G);

    gainStart = gainEnd = outputGainNow();
}

double DriveStage::solveClipper (double R, double I, double c, bool asymmetric) noexcept
{
    const double e = R * I;
    if (e == 0.0)
        return 0.0; // no current: the diodes and the resistor carry nothing
    const double invR = 1.0 / R;
    double lo = std::min (e, 0.0), hi = std::max (e, 0.0);
    if (std::fabs (e) > 0.2)
    {
        // The voltage if all the current went through the diodes bounds the root.
        double guess;
        if (! asymmetric)
            guess = diodeNVt * std::asinh (I / (2.0 * diodeIs));
        else
            guess = I >= 0.0 ? 2.0 * diodeNVt * std::log1p (I / diodeIs) : -diodeNVt * std::log1p (-I / diodeIs);
        if (I > 0.0)
            hi = std::min (guess, hi);
        else
            lo = std::max (guess, lo);
    }
    double v = std::clamp (c, lo, hi);
    for (int step = 0; step < 4; ++step)
    {
        double next = diodeNewton (v, invR, I, asymmetric);
        if (next < lo)
            next = std::clamp (diodeNewton (lo, invR, I, asymmetric), lo, hi);
        else if (next > hi)
            next = std::clamp (diodeNewton (hi, invR, I, asymmetric), lo, hi);
        const bool done = std::fabs (next - v) < 0.001;
        v = next;
        if (done)
            break;
    }
    return v;
}

void DriveStage::solveClippers (const double* R, const double* I, double* v, int count, bool asymmetric) noexcept
{
    int j = 0;
    for (; j + 4 <= count; j += 4)
        solveFourClippers (R + j, I + j, v + j, asymmetric);
    if (j < count)
    {
        double r[4] = { 1.0, 1.0, 1.0, 1.0 }, i[4] = {}, out[4];
        std::copy (R + j, R + count, r);
        std::copy (I + j, I + count, i);
        solveFourClippers (r, i, out, asymmetric);
        std::copy (out, out + (count - j), v + j);
    }
}

void DriveStage::process (float* samples, int count) noexcept
{
    if (! ready || samples == nullptr)
        return;
    if (! designed)
        setTargets (knobTarget[0], knobTarget[1], (float) levelTargetDb);
    render (samples, count, true);
}

void DriveStage::render (float* samples, int count, bool live) noexcept
{
    for (int pos = 0; pos < count; pos += runLength)
    {
        const int n = std::min (runLength, count - pos);
        float* x = samples + pos;
        const double inScale = 1.0 / m->levelScale;
        for (int k = 0; k < n; ++k)
        {
            // Far over full scale the circuit is saturated anyway; the bound keeps every
            // state finite.
            const float heard = std::isfinite (x[k]) ? x[k] : 0.0f;
            if (live)
            {
                ring[(std::size_t) ringPos] = heard;
                ringPos = ringPos + 1 < delaySamples ? ringPos + 1 : 0;
            }
            const double in = std::clamp ((double) heard * inScale, -1000.0, 1000.0);
            pathA[(std::size_t) k] = (float) in;
            const double low1 = bandHighPass.lowPass (in);
            pathB[(std::size_t) k] = (float) feedbackLowPass.lowPass (in - low1);
        }

        const float* in2[2] = { pathA.data(), pathB.data() };
        float* out2[2] = { raisedA.data(), raisedB.data() };
        oversampler.upsample (in2, 2, n, out2);

        const int raised = n * factor;
        const double weightStep = 1.0 / raised;
        const bool finalLp = m->finalCornerHz > 0.0;
        for (int j = 0; j < raised; ++j)
        {
            const double w = (j + 1) * weightStep;
            resistances[(std::size_t) j] = rStart + (rEnd - rStart) * w;
            currents[(std::size_t) j] = raisedB[(std::size_t) j] / inputResistance;
        }
        solveClippers (resistances.data(), currents.data(), solutions.data(), raised, m->asymmetric);
        if (raised > 0)
            clipperSolution = solutions[(std::size_t) raised - 1];
        for (int j = 0; j < raised; ++j)
        {
            const double w = (j + 1) * weightStep;
            double z = raisedA[(std::size_t) j] + solutions[(std::size_t) j];
            if (m->inputHighPass)
                z -= coupling.lowPass (z);
            z = firstCorner.lowPass (z);
            z += shelfGain * (z - split.lowPass (z));
            if (toneBlend)
            {
                const double low = tone.lowPass (z);
                z = low + toneGain * (z - low);
            }
            if (finalLp)
                z = finalLowPass.lowPass (z);
            double y = z * m->levelScale * (gainStart + (gainEnd - gainStart) * w);

            const double a = std::fabs (y);
            if (a > kneeStart)
            {
                const double u = std::clamp ((a - kneeStart) / 0.087881625, -3.0, 3.0);
                const double shaped = kneeStart + 0.087881625 * u * (u * u + 27.0) / (9.0 * u * u + 27.0);
                y = y < 0.0 ? -shaped : shaped;
            }
            raisedA[(std::size_t) j] = (float) y;
        }

        const float* down[1] = { raisedA.data() };
        float* outp[1] = { x };
        oversampler.downsample (down, 1, n, outp);
        const bool fading = fadeStart != 1.0f || fadeLevel != 1.0f;
        for (int k = 0; k < n; ++k)
        {
            if (fading)
                x[k] *= fadeStart + (fadeLevel - fadeStart) * (float) (k + 1) / (float) n;
            if (! std::isfinite (x[k]))
                x[k] = 0.0f;
            else if (std::fabs (x[k]) > ceiling)
            {
                x[k] = x[k] < 0.0f ? -ceiling : ceiling;
                if (live)
                    ++clipCount;
            }
        }
        rStart = rEnd;
        gainStart = gainEnd;
    }
}

void DriveStage::sanitize() noexcept
{
    OnePole* filters[] = { &bandHighPass, &feedbackLowPass, &coupling, &firstCorner, &split, &tone, &finalLowPass };
    bool bad = ! std::isfinite (clipperSolution);
    for (OnePole* f : filters)
        bad = bad || ! std::isfinite (f->s);
    for (float v : ring)
        bad = bad || ! std::isfinite (v);
    if (bad)
    {
        reset();
        // A fade in progress is cut short: the stage starts over on the model asked for.
        if (modelSlot != pendingSlot)
        {
            modelSlot = pendingSlot;
            m = &model (modelSlot);
            design();
        }
        return;
    }
    for (OnePole* f : filters)
        if (std::fabs (f->s) < 1e-25)
            f->s = 0.0;
    if (std::fabs (clipperSolution) < 1e-25)
        clipperSolution = 0.0;
}

void DriveStage::processBlock (float* samples, int count) noexcept
{
    if (! ready || samples == nullptr)
        return;
    for (int pos = 0; pos < count; pos += runLength)
    {
        const int n = std::min (runLength, count - pos);
        setParameters (n / (double) runLength);
        process (samples + pos, n);
        sanitize();
    }
}
} // namespace dsp
