/*
 * Tracks the pitch of several strings at once from a mono sample stream. update() reads new
 * samples from the fifo, low-passes and decimates them to about 2400 Hz into a ring, detects picks
 * and measures mains hum on the way, then advances an analysis by a limited amount of work. An
 * analysis freezes a window of the ring and takes it through spectrum, fit, decide and store,
 * first for the whole window and then for its two halves. A reading is accepted when the three
 * agree. Positions such as onsetAt and windowStart count decimated samples since reset(), so a new
 * pick or an overwritten ring ends a running analysis.
 */
#include "dsp/PolyTuner.h"

#include "dsp/TunerFifo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace dsp
{
namespace
{
constexpr double pi = std::numbers::pi;

// Notes are MIDI numbers, turned into hertz in setTuning(). The zeros after the last string are
// padding that the string count keeps out of use.
constexpr Tuning tunings[] = {
    { "guitar", "Guitar standard", 6, { 40, 45, 50, 55, 59, 64, 0 } },
    { "guitar-drop-d", "Guitar drop D", 6, { 38, 45, 50, 55, 59, 64, 0 } },
    { "guitar-half-down", "Guitar half step down", 6, { 39, 44, 49, 54, 58, 63, 0 } },
    { "guitar-whole-down", "Guitar whole step down", 6, { 38, 43, 48, 53, 57, 62, 0 } },
    { "bass-4", "Bass 4 strings", 4, { 28, 33, 38, 43, 0, 0, 0 } },
    { "bass-5", "Bass 5 strings", 5, { 23, 28, 33, 38, 43, 0, 0 } },
    { "bass-6", "Bass 6 strings", 6, { 23, 28, 33, 38, 43, 48, 0 } },
    { "bass-drop-d", "Bass drop D", 4, { 26, 33, 38, 43, 0, 0, 0 } },
    { "bass-half-down", "Bass half step down", 4, { 27, 32, 37, 42, 0, 0, 0 } },
};

// Half-window of a string's search, in octaves (220 cents).
constexpr double searchOctaves = 0.18333333333333332;

} // namespace

const Tuning* tuningTable() { return tunings; }
int tuningCount() { return (int) std::size (tunings); }

const Tuning* findTuning (std::string_view id)
{
    for (const auto& t : tunings)
        if (id == t.id)
            return &t;
    return nullptr;
}

// Reserves the working storage up front and prepares for 48 kHz, so the object has valid filters
// and targets before the first update().
PolyTuner::PolyTuner() : tuning (tunings[0])
{
    peaks.reserve (1024);
    explained.reserve (128);
    tracks.reserve (128);
    trackOrder.reserve (128);
    clusters.reserve (128);
    trackBackup.reserve (128);
    target_.resize (512);
    model_.resize (512);
    basis.resize (8 * 4 * 512);
    for (auto& c : carried)
        c.reserve (8);
    prepare (48000.0);
}

// A reference that is zero, negative or NaN falls back to 440 Hz. The ring and the filters keep
// their contents; the results are cleared and a running analysis is dropped.
void PolyTuner::configure (const Tuning& t, double referenceHz)
{
    tuning = t;
    reference = referenceHz > 0.0 ? referenceHz : 440.0;
    setTuning();
}

void PolyTuner::setTuning()
{
    stringCount = std::clamp (tuning.strings, 1, maxStrings);
    double highest = 0.0;
    for (int i = 0; i < maxStrings; ++i)
    {
        // Note 69 is the reference pitch: note 40 at 440 Hz gives 2^(-29/12) * 440 = 82.4 Hz.
        targets[i] = i < stringCount ? std::pow (2.0, (tuning.notes[i] - 69) / 12.0) * reference : 0.0;
        highest = std::max (highest, targets[i]);
        order[i] = i;
    }
    // Indices of the strings from lowest to highest target; a stable sort keeps strings of equal
    // pitch in table order.
    std::stable_sort (order, order + stringCount, [this] (int a, int b) { return targets[a] < targets[b]; });
    // Reaches 220 cents above the highest string's second harmonic. For a top string of 329.6 Hz
    // that is 748.6 Hz; analysisTop would be 880.9 Hz but is capped at 864 Hz for a decimated rate
    // of 2400.
    searchTop = 2.0 * std::pow (2.0, searchOctaves) * highest;
    analysisTop = std::min (0.36 * decRate, 1.15 * searchTop + 20.0);

    for (int i = 0; i < maxStrings; ++i)
    {
        result.strings[i] = {};
        result.strings[i].target = (float) targets[i];
    }
    result.stringCount = stringCount;
    running = false;
}

void PolyTuner::prepare (double sessionRate)
{
    if (! (sessionRate > 0.0))
        return;
    // Stores the rate as given, not the clamped one, because update() compares it with the
    // caller's rate and would otherwise prepare again on each call below 8000.
    lastRate = sessionRate;
    sampleRate = std::max (sessionRate, 8000.0);
    // 48000 Hz gives a factor of 20 and 2400 Hz; 44100 Hz gives 18 and 2450 Hz. The durations
    // below are therefore derived from decRate.
    decimation = std::max (1, (int) std::lround (sampleRate / 2400.0));
    decRate = sampleRate / decimation;

    // Eighth-order Butterworth below the decimated Nyquist, as four sections.
    const double qs[4] = { 1.01959116, 1.20268978, 1.79995244, 5.1258309 };
    const double w0 = 2.0 * pi * 0.36 / decimation;
    for (int s = 0; s < 4; ++s)
        lowpass[s].c = rbjLowPass (w0, qs[s]);
    highpass.c = rbjHighPass (2.0 * pi * std::min (0.2 * sampleRate, 1000.0) / sampleRate, 1.41421356);

    // In decimated samples: 0.25 s to let the attack pass, a window of at least 1 s, 0.2 s between
    // analyses of one pick and 10 ms per envelope step.
    onsetGuard = std::lround (0.25 * decRate);
    windowMin = std::lround (decRate);
    reanalyseGap = std::lround (0.2 * decRate);
    envelopeStep = std::lround (0.01 * decRate);
    if (envelopeStep < 5)
        envelopeStep = 4;
    attack8 = 1.0 - std::exp (-1.0 / (0.008 * decRate));
    attack50 = 1.0 - std::exp (-1.0 / (0.05 * decRate));

    ring.assign (ringSize, 0.0f);
    readBuffer.assign (TunerFifo::maxRead, 0.0f);
    spectrum.assign (8192, {});
    scratch.assign (8192, {});
    fftWork.assign (8192, {});
    mags.assign (4097, 0.0);
    work1.assign (4097, 0.0);
    work2.assign (4097, 0.0);
    twiddles.resize (4096);
    for (int k = 0; k < 4096; ++k)
        twiddles[(size_t) k] = std::polar (1.0, -2.0 * pi * k / 8192.0);

    // setTuning() has to follow the new decRate, since analysisTop depends on it.
    reset();
    setTuning();
}

void PolyTuner::reset()
{
    for (auto& q : lowpass)
        q.clear();
    highpass.clear();
    std::fill (ring.begin(), ring.end(), 0.0f);
    count = 0;
    phase = 0;
    highSum = 0.0;
    env1 = env2 = lfPower = lfPeak = 0.0;
    std::fill (std::begin (history), std::end (history), 0.0);
    onsetSeen = peakReset = false;
    onsetAt = lastHumAt = 0;
    onsetCount = 0;
    humF0 = frozenHumF0 = 0.0;
    humBits = frozenHumBits = 0;
    running = false;
    // Differs from any onset position and from the -2 that stands for no onset, so the first
    // analysis is not held back by the gap.
    lastAnalysedOnset = -1;
    lastAnalysisAt = 0;
    retries = 0;
    retryRequested = false;
    workSpent = 0.0;
    cursorPlaced = false;
    for (int i = 0; i < maxStrings; ++i)
    {
        result.strings[i] = {};
        result.strings[i].target = (float) targets[i];
    }
    result.exactlyOneAccepted = false;
}

void PolyTuner::update (const TunerFifo& fifo, double sessionRate, double floorDb)
{
    ran = true;
    if (! (sessionRate > 0.0))
        return;
    // The rate check comes before the read, because prepare() resets the cursor and the ring for
    // the new rate.
    if (sessionRate != lastRate)
        prepare (sessionRate);
    if (! floorSet || floorDb != lastFloorDb)
    {
        floorLevel = std::pow (10.0, floorDb / 20.0);
        lastFloorDb = floorDb;
        floorSet = true;
    }

    const bool firstRead = ! cursorPlaced;
    if (firstRead)
    {
        // The newest samples, but none that were never written.
        const auto written = fifo.written();
        // With 100 samples written so far the cursor starts at 0, not before the beginning.
        cursor = written - std::min (written, (std::uint32_t) TunerFifo::maxRead);
        cursorPlaced = true;
    }
    std::uint32_t skipped = 0;
    const int got = fifo.readNew (cursor, readBuffer.data(), (int) readBuffer.size(), skipped);
    if (skipped > 0 && ! firstRead)
    {
        // Lost samples break the signal's continuity like a new pick.
        onsetAt = count;
        onsetSeen = true;
        running = false;
    }
    pushSamples (readBuffer.data(), got);
    analyse();
}

// The filters run at the full rate and one low-passed sample per decimation step is kept, with the
// mean high-passed power of that step. The phase carries over between calls, so blocks of any
// length join up.
void PolyTuner::pushSamples (const float* samples, int n)
{
    if (samples == nullptr)
        return;
    for (int i = 0; i < n; ++i)
    {
        const double x = std::isfinite (samples[i]) ? samples[i] : 0.0;
        double y = x;
        for (auto& q : lowpass)
            y = q.tick (y);
        const double h = highpass.tick (x);
        highSum += h * h;
        if (++phase == decimation)
        {
            phase = 0;
            onsetStep (y, highSum / decimation);
            highSum = 0.0;
        }
    }
    // A non-finite state would stay in the recursion for good, so it is cleared. Tiny values are
    // set to zero to avoid slow denormal arithmetic during silence.
    for (auto* q : { &lowpass[0], &lowpass[1], &lowpass[2], &lowpass[3], &highpass })
    {
        if (! std::isfinite (q->z1) || ! std::isfinite (q->z2))
            q->z1 = q->z2 = 0.0;
        if (std::abs (q->z1) < 1e-30)
            q->z1 = 0.0;
        if (std::abs (q->z2) < 1e-30)
            q->z2 = 0.0;
    }
}

void PolyTuner::onsetStep (double y, double p)
{
    ring[(size_t) (count % ringSize)] = (float) y;
    ++count;

    env1 += (p - env1) * attack8;
    env2 += (env1 - env2) * attack8;
    lfPower += (y * y - lfPower) * attack50;
    lfPeak = std::max (lfPeak, lfPower);

    if (count % (std::uint64_t) envelopeStep == 0)
    {
        // The maximum is taken before the new value goes in, so the envelope is compared with the
        // fifteen previous steps, about 150 ms.
        const double m = *std::max_element (std::begin (history), std::end (history));
        std::memmove (history, history + 1, sizeof (double) * 14);
        history[14] = env2;
        // Power of a sine at 0.03 times the floor amplitude. After silence the history is zero and
        // any noise would count as a doubling; this bound prevents that.
        const double threshold = 0.5 * (0.03 * floorLevel) * (0.03 * floorLevel);
        if (env2 > 2.0 * m && env2 > threshold)
        {
            // Rises within 0.15 s of the last onset belong to the same pick: the onset moves
            // forward but is not counted again.
            if (onsetSeen && (double) (count - onsetAt) < 0.15 * decRate)
                onsetAt = count;
            else
            {
                ++onsetCount;
                // Measured before onsetAt moves, so the window can use the quiet stretch that
                // precedes this pick.
                measureHum();
                if ((double) count > 0.15 * decRate)
                {
                    lfPeak = lfPower;
                    peakReset = true;
                }
                onsetSeen = true;
                onsetAt = count;
            }
        }
    }

    if ((std::int64_t) (count - lastHumAt) >= windowMin)
        measureHum();
}

namespace
{
int nextPow2 (int x, int limit)
{
    int n = 2;
    while (n < x && n < limit)
        n *= 2;
    return n;
}
} // namespace

// Looks for a steady 50 or 60 Hz series in up to 0.6 s of signal that ends 0.05 s ago and starts
// at least 0.1 s after the last onset. Most early returns keep the previous estimate; digital
// silence clears it. lastHumAt is set first, so a failed attempt also waits a full interval.
void PolyTuner::measureHum()
{
    lastHumAt = count;
    const auto now = (std::int64_t) count;
    const std::int64_t end = now - std::lround (0.05 * decRate);
    std::int64_t start = std::max (end - std::lround (0.6 * decRate), now - (std::int64_t) (ringSize - 1));
    if (onsetSeen)
        start = std::max (start, (std::int64_t) onsetAt + std::lround (0.1 * decRate));
    start = std::max<std::int64_t> (start, 0);
    const std::int64_t len = end - start;
    if (len < std::lround (0.35 * decRate))
        return;

    const int n = (int) len, half = n / 2;
    double power = 0.0, p1 = 0.0, p2 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = ringAt ((std::uint64_t) (start + i));
        power += x * x;
        (i < half ? p1 : p2) += x * x;
    }
    power /= n;
    p1 /= half;
    p2 /= (n - half);
    // After a pick has been seen, the level must have fallen 35 dB below the peak, or string
    // partials could pass for hum.
    if (peakReset && power > std::pow (10.0, -3.5) * lfPeak)
        return; // the string is still ringing
    if (power == 0.0)
    {
        humF0 = 0.0;
        humBits = 0;
        return;
    }
    // The two halves must agree within 0.25 dB; a decaying or growing signal is not hum.
    if (! (p1 > 0.0 && p2 > 0.0) || std::abs (10.0 * std::log10 (p1 / p2)) > 0.25)
        return;

    // Padding to at least about four times the length gives a fine bin grid: 1440 samples at 2400
    // Hz go into 8192 points.
    const int N = nextPow2 (4 * n, 8192);
    for (int i = 0; i < N; ++i)
        scratch[(size_t) i] = i < n ? Complex (ringAt ((std::uint64_t) (start + i)) * (0.5 - 0.5 * std::cos (2.0 * pi * i / n)), 0.0) : Complex();
    fft (scratch.data(), N);
    for (int b = 0; b <= N / 2; ++b)
        work2[(size_t) b] = std::abs (scratch[(size_t) b]);

    const double T = n / decRate;
    const double binHz = decRate / N;
    auto magAtHz = [&] (double hz) {
        const auto b = std::clamp ((int) std::lround (hz / binHz), 0, N / 2);
        return work2[(size_t) b];
    };
    // Samples the spectrum 4 and 6 resolution widths away, outside the Hann main lobe. Averaging
    // the two smallest of the four keeps a neighbouring partial from raising the estimate; the
    // small constant keeps it above zero.
    auto noiseNear = [&] (double hz) {
        double v[4] = { magAtHz (hz - 4.0 / T), magAtHz (hz + 4.0 / T), magAtHz (hz - 6.0 / T), magAtHz (hz + 6.0 / T) };
        std::sort (v, v + 4);
        return 0.5 * (v[0] + v[1]) + 1e-12;
    };
    // Hann-windowed DFT magnitude of ring samples [from, from + m) at one frequency.
    auto dftAt = [&] (std::int64_t from, int m, double hz) {
        const Complex step = std::polar (1.0, -2.0 * pi * hz / decRate);
        Complex rot (1.0, 0.0), acc;
        for (int i = 0; i < m; ++i)
        {
            acc += rot * (ringAt ((std::uint64_t) (from + i)) * (0.5 - 0.5 * std::cos (2.0 * pi * i / m)));
            rot *= step;
        }
        workSpent += 8.0 * m;
        return std::abs (acc);
    };
    // Compares the line's level in both halves. The tolerance grows as the line sinks into noise:
    // 0.6 dB at 20 times the noise, 1.1 dB at 10 times.
    auto steady = [&] (double hz, double height, double noise) {
        const double a = dftAt (start, half, hz), b = dftAt (start + half, n - half, hz);
        if (! (a > 0.0 && b > 0.0))
            return false;
        return std::abs (20.0 * std::log10 (a / b)) <= 10.0 * noise / height + 0.1;
    };
    // A sine of amplitude A peaks at A * n / 4 under a Hann window, so this asks for a quarter of
    // the floor amplitude.
    const double heightFloor = floorLevel * 0.25 * n / 4.0;

    struct Candidate { double v = 0; std::uint32_t bits = 0; int harmonics = 0; double power = 0; };
    Candidate best;
    for (const double mains : { 50.0, 60.0 })
    {
        struct H { int k; double f, a; };
        H found[20];
        int nf = 0;
        for (int k = 1; k <= 20 && k * mains <= analysisTop; ++k)
        {
            // The search width grows with k, because an error in the mains frequency is multiplied
            // by the harmonic number. The limits leave a neighbour on both sides for the peak
            // test.
            const int lo = std::max (1, (int) std::floor ((k * mains - 0.3 * k) / binHz));
            const int hi = std::min (N / 2 - 1, (int) std::ceil ((k * mains + 0.3 * k) / binHz));
            int bestBin = -1;
            for (int b = lo; b <= hi; ++b)
                if (work2[(size_t) b] > work2[(size_t) b - 1] && work2[(size_t) b] >= work2[(size_t) b + 1]
                    && (bestBin < 0 || work2[(size_t) b] > work2[(size_t) bestBin]))
                    bestBin = b;
            if (bestBin < 0)
                continue;
            // Fits a parabola through the log magnitudes of the peak and its neighbours for a
            // position between bins. The 1e-300 bound keeps the logarithm finite.
            const double l = std::log (std::max (work2[(size_t) bestBin - 1], 1e-300));
            const double m = std::log (std::max (work2[(size_t) bestBin], 1e-300));
            const double r = std::log (std::max (work2[(size_t) bestBin + 1], 1e-300));
            const double c = l - 2.0 * m + r;
            const double d = std::abs (c) > 1e-12 ? std::clamp (0.5 * (l - r) / c, -0.5, 0.5) : 0.0;
            const double J = (bestBin + d) * binHz, I = std::exp (m - 0.25 * (l - r) * d);
            const double noise = noiseNear (J);
            if (I > 3.16 * noise && I > heightFloor && steady (J, I, noise))
                found[nf++] = { k, J, I };
        }
        // One fundamental for all counted harmonics; drop the worst until they agree.
        double v = 0.0;
        while (nf > 0)
        {
            // Least squares weighted by power: lines at 60.1 and 120.2 Hz give 60.1. The worst
            // line is dropped if it is off by more than 0.25 / T, 0.42 Hz for 0.6 s. A single line
            // fits itself, which ends the loop.
            double num = 0.0, den = 0.0;
            for (int i = 0; i < nf; ++i)
            {
                num += found[i].a * found[i].a * found[i].k * found[i].f;
                den += found[i].a * found[i].a * found[i].k * found[i].k;
            }
            v = num / den;
            int worst = 0;
            for (int i = 1; i < nf; ++i)
                if (std::abs (found[i].f - found[i].k * v) > std::abs (found[worst].f - found[worst].k * v))
                    worst = i;
            if (std::abs (found[worst].f - found[worst].k * v) <= 0.25 / T)
                break;
            found[worst] = found[--nf];
        }
        if (nf == 0)
            continue;
        Candidate c;
        c.v = v;
        for (int i = 0; i < nf; ++i)
        {
            c.bits |= 1u << found[i].k;
            c.power += found[i].a * found[i].a;
        }
        // With the fundamental known, harmonics that showed no usable peak are tested again at
        // their exact frequency. Bit k stands for harmonic k, so harmonics 1 to 3 give 14.
        for (int k = 1; k <= 20 && k * v <= analysisTop; ++k)
        {
            if (c.bits & (1u << k))
                continue;
            const double I = dftAt (start, n, k * v), noise = noiseNear (k * v);
            if (I > 3.16 * noise && I > heightFloor && steady (k * v, I, noise))
            {
                c.bits |= 1u << k;
                c.power += I * I;
            }
        }
        c.harmonics = std::popcount (c.bits);
        // More harmonics win and power breaks a tie, as some lines such as 300 Hz fit both series.
        if (c.harmonics > best.harmonics || (c.harmonics == best.harmonics && c.power > best.power))
            best = c;
    }
    humF0 = best.harmonics > 0 ? best.v : 0.0;
    humBits = best.bits;
    workSpent += 2.5 * N * std::log2 ((double) N);
}

// Without an onset the window may begin at sample 0; after a pick the first analysis can start
// 1.25 s later. The window ends at the newest sample and is cut to the last maxWindow samples.
bool PolyTuner::startAnalysis()
{
    const std::int64_t base = onsetSeen ? (std::int64_t) onsetAt + onsetGuard : 0;
    const auto now = (std::int64_t) count;
    if (now < base + windowMin)
        return false;
    const std::int64_t key = onsetSeen ? (std::int64_t) onsetAt : -2;
    if (key == lastAnalysedOnset && now - (std::int64_t) lastAnalysisAt < reanalyseGap)
        return false;
    const std::int64_t startAt = std::max (base, now - maxWindow);
    if (now - startAt < windowMin)
        return false;

    windowStart = (std::uint64_t) startAt;
    windowLength = now - startAt;
    onsetOfAnalysis = onsetAt;
    lastAnalysedOnset = key;
    lastAnalysisAt = count;
    // The hum measurement goes on while an analysis is spread over several updates, so its passes
    // work from this copy.
    frozenHumF0 = humF0;
    frozenHumBits = humBits;
    running = true;
    pass = 0;
    retries = 0;
    retryRequested = false;
    step = Step::spectrum;
    for (auto& c : carried)
        c.clear();
    for (auto& p : passes)
        p = {};
    return true;
}

bool PolyTuner::analyse()
{
    // A new or moved onset makes the window stale, and a start ringSize samples back is about to
    // be overwritten. Both end the analysis without publishing.
    if (running && (onsetAt != onsetOfAnalysis || count - windowStart >= (std::uint64_t) ringSize))
        running = false;
    if (! running && ! startAnalysis())
        return false;

    const double startWork = workSpent;
    // The budget is checked after a step, so a call makes at least one step of progress and may
    // overrun by part of one. Returns true when a result was published.
    while (running)
    {
        if (runStep())
            return true;
        if (workSpent - startWork >= tickBudget)
            break;
    }
    return false;
}

bool PolyTuner::runStep()
{
    switch (step)
    {
        case Step::spectrum:
        {
            // Pass 0 takes the whole window, pass 1 the first half and pass 2 the last. An odd
            // length leaves out the middle sample: with 4801, pass 2 starts at 2401.
            const int L = (int) windowLength, half = L / 2;
            const std::uint64_t start = pass == 2 ? windowStart + (std::uint64_t) (L - half) : windowStart;
            const int n = pass == 0 ? L : half;
            if (! frontEnd (start, n))
            {
                // Without a full-window spectrum there is nothing to check, so the analysis ends
                // and the old result stays. A failed half is recorded instead, and
                // combineAndPublish() then rejects the readings.
                if (pass == 0)
                {
                    running = false;
                    return false;
                }
                passes[pass].failed = true;
                step = Step::store;
                return false;
            }
            seed();
            round = 0;
            clusterIndex = 0;
            predictRound();
            buildClusters();
            step = Step::fit;
            return false;
        }
        case Step::fit:
            // One cluster per step, so that analyse() can pause between them. Three rounds are
            // run, with predictions and clusters rebuilt before the second and third.
            if (clusterIndex < (int) clusters.size())
            {
                fitCluster (clusterIndex, round == 0 ? 40 : 20);
                ++clusterIndex;
                return false;
            }
            if (++round < 3)
            {
                predictRound();
                buildClusters();
                clusterIndex = 0;
                return false;
            }
            checkUnexplainedHum();
            step = Step::decide;
            return false;
        case Step::decide:
            decide (pass == 0 ? 0.5 : 1.415);
            step = Step::store;
            return false;
        case Step::store:
        {
            // Pass 0 may start over up to three times when a retry was requested, still with the
            // same window.
            if (pass == 0 && retryRequested && retries < 3)
            {
                ++retries;
                retryRequested = false;
                step = Step::spectrum;
                return false;
            }
            bool anyCandidate = false;
            for (int s = 0; s < stringCount; ++s)
                anyCandidate = anyCandidate || passes[0].s[s].state >= 2;
            ++pass;
            // The half passes only confirm candidates of pass 0; if it has none, the result is
            // published at once.
            if (pass > 2 || ! anyCandidate)
            {
                combineAndPublish();
                running = false;
                return true;
            }
            step = Step::spectrum;
            return false;
        }
    }
    return false;
}

// Rebuilds the records from scratch, so a string that fails any test loses its earlier reading.
// The level and flags of pass 0 are published even then.
void PolyTuner::combineAndPublish()
{
    int accepted = 0;
    for (int s = 0; s < maxStrings; ++s)
    {
        auto& rec = result.strings[s];
        rec = {};
        rec.target = (float) targets[s];
        if (s >= stringCount)
            continue;
        const auto& p0 = passes[0].s[s];
        rec.level = (float) p0.level;
        rec.flags[PolyStringRecord::sharedPartials] = sharedOnPass0[s] ? 1 : 0;
        rec.flags[PolyStringRecord::humSeeded] = seeds[s].kind == 2 ? 1 : 0;
        if (p0.state == PolyStringRecord::undecided)
            rec.state = PolyStringRecord::undecided;
        if (p0.state < 2)
            continue;

        const auto& p1 = passes[1].s[s];
        const auto& p2 = passes[2].s[s];
        if (passes[1].failed || passes[2].failed || p1.state < 2 || p2.state < 2)
            continue;
        // The tolerance is 1 cent, or 2 when partials are shared with another string.
        const double d = sharedOnPass0[s] ? 2.0 : 1.0;
        const double mean = 0.5 * (p1.cents + p2.cents);
        // Combines the disagreement of the halves, the fit's own deviation and the distance of the
        // whole from their mean. Halves at 3.1 and 3.3, whole at 3.2 and sd 0.1 give 0.22, within
        // the limit of 0.5. Halves 0.6 apart fail here although they pass the 1 cent test.
        const double spread = std::sqrt ((p1.cents - p2.cents) * (p1.cents - p2.cents) + p0.sd * p0.sd
                                         + (p0.cents - mean) * (p0.cents - mean));
        // The decay test is one-sided on top of the 0.3 limit: the second half may exceed the
        // first by no more than 0.1.
        const bool ok = std::abs (p1.cents - p2.cents) <= d && std::abs (p0.cents - mean) <= d
                        && std::abs (p1.decay - p2.decay) <= 0.3 && p2.decay - p1.decay <= 0.1
                        && spread <= d / 2.0 && std::sqrt (p1.sd * p1.sd + p2.sd * p2.sd) <= 0.7 * d;
        if (! ok)
            continue;
        rec.state = (std::uint8_t) p0.state;
        // The published pitch comes from the whole window; the halves serve as a check and enter
        // the uncertainty.
        rec.cents = (float) p0.cents;
        rec.frequency = (float) p0.freq;
        rec.uncertainty = (float) spread;
        rec.flags[PolyStringRecord::accepted] = 1;
        ++accepted;
    }
    result.stringCount = stringCount;
    result.exactlyOneAccepted = accepted == 1;
    result.windowMs = (float) (windowLength * 1000.0 / decRate);
    result.onsetCount = onsetCount;
    // Counted on the decimated clock, so it is the time since the last reset().
    result.windowEndSeconds = (double) (windowStart + (std::uint64_t) windowLength) / decRate;
}
} // namespace dsp
