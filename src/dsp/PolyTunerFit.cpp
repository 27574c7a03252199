// Numerical core of the polyphonic tuner: spectral peaks, seeding of each string's partials,
// a maximum-a-posteriori fit of decaying sinusoids to the windowed spectrum with priors from
// a stiff-string model, and the per-string decisions.

#include "dsp/PolyTuner.h"

#include "dsp/ComplexFft.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace dsp
{
namespace
{
constexpr double pi = std::numbers::pi;
constexpr double inf = std::numeric_limits<double>::infinity();
// Half-width of the search range around a target, in octaves: 0.18333 * 1200 = 220 cents to either
// side before neighbouring strings narrow it.
constexpr double searchOctaves = 0.18333333333333332;
// Turns a difference of natural logs into cents, about 1731 cents per unit. The fits work in
// ln(frequency), so standard deviations pass through this factor too.
constexpr double centsPerLog = 1200.0 / std::numbers::ln2;
// These are standard deviations in natural-log units, the scale on which the string model is
// fitted. They keep a prior or an outlier score from growing sharper than the model deserves.
constexpr double twoCents = std::numbers::ln2 / 600.0;
constexpr double threeCents = std::numbers::ln2 / 400.0;
constexpr double obsFloor = 2.8881132523331056e-6; // 0.005 cents in log units
// Limits one joint fit to eight tracks of four real parameters: frequency, damping, and the real
// and imaginary parts of the amplitude. The stack matrices and the row stride of choleskySolve
// depend on it, and so does the basis buffer, which uses 2048 entries per member.
constexpr int maxMembers = 8;
constexpr int maxParams = 4 * maxMembers;

// In-place Cholesky solve of the symmetric system a x = b (size n, row stride maxParams).
bool choleskySolve (double (*a)[maxParams], double* b, int n)
{
    // The factor replaces the diagonal and lower triangle of a, and the solution replaces b. The
    // upper triangle is not read, but a cannot be reused afterwards, so callers rebuild the matrix
    // for each solve.
    for (int j = 0; j < n; ++j)
    {
        double d = a[j][j];
        for (int k = 0; k < j; ++k)
            d -= a[j][k] * a[j][k];
        // Written as a negated comparison so that a NaN pivot fails along with zero and negative
        // ones. On failure b is still untouched, while a is partly overwritten.
        if (! (d > 0.0) || ! std::isfinite (d))
            return false;
        a[j][j] = std::sqrt (d);
        for (int i = j + 1; i < n; ++i)
        {
            double s = a[i][j];
            for (int k = 0; k < j; ++k)
                s -= a[i][k] * a[j][k];
            a[i][j] = s / a[j][j];
        }
    }
    for (int i = 0; i < n; ++i)
    {
        double s = b[i];
        for (int k = 0; k < i; ++k)
            s -= a[i][k] * b[k];
        b[i] = s / a[i][i];
    }
    // Back substitution with the transposed factor, which is why the indices read a[k][i] instead
    // of a[i][k].
    for (int i = n - 1; i >= 0; --i)
    {
        double s = b[i];
        for (int k = i + 1; k < n; ++k)
            s -= a[k][i] * b[k];
        b[i] = s / a[i][i];
    }
    return true;
}

// Smallest power of two from 2 to 8192 that is not below x; larger requests are capped at 8192.
// For example, 3000 gives 4096.
int nextPow2 (int x)
{
    int n = 2;
    while (n < x && n < 8192)
        n *= 2;
    return n;
}
} // namespace

PolyTuner::Complex PolyTuner::twiddle (std::uint64_t index, int n) const
{
    // One table of 8192nd roots serves each smaller transform by striding, so n must divide 8192.
    // The table covers half a turn, and the other half is its negative: n = 2048 and index 1500
    // give k = 6000, read as -twiddles[1904].
    const std::uint64_t k = (index % (std::uint64_t) n) * (std::uint64_t) (8192 / n);
    return k < 4096 ? twiddles[(size_t) k] : -twiddles[(size_t) (k - 4096)];
}

// Forward transform of up to 8192 points; the fit itself works in double precision.
void PolyTuner::fft (Complex* data, int n)
{
    for (int i = 0; i < n; ++i)
        fftWork[(size_t) i] = std::complex<float> (data[i]);
    fftRadix2 (fftWork.data(), n, false);
    for (int i = 0; i < n; ++i)
        data[i] = Complex (fftWork[(size_t) i]);
}

// omega is in radians per decimated sample. At 2400 Hz, omega = 0.288 is about 110 Hz.
double PolyTuner::trackHz (const Track& t) const { return t.omega * decRate / (2.0 * pi); }

double PolyTuner::trackSdHz (const Track& t) const
{
    // A track that has not been fitted, or whose variance solve failed, reports an infinite
    // deviation. coincide then falls back to its widest tolerance.
    return std::isfinite (t.variance) && t.variance >= 0.0 ? std::sqrt (t.variance) * decRate / (2.0 * pi) : inf;
}

double PolyTuner::trackLevel (const Track& t) const
{
    // The factor 2 is there because a real sinusoid is the sum of amp and its conjugate at the
    // negative frequency. The exponential moves the amplitude from the start of the window to its
    // middle, so quickly decaying partials are not overrated.
    return 2.0 * std::abs (t.amp) * std::exp (-t.beta * segN / 2.0);
}

// Two frequencies count as the same when they differ by at most three combined deviations, with
// that tolerance held between half and one resolution cell of 1/segT. With a one-second segment it
// lies between 0.5 and 1 Hz however good or bad the estimates are.
bool PolyTuner::coincide (double f1, double sd1, double f2, double sd2) const
{
    const double combined = std::isfinite (sd1) && std::isfinite (sd2) ? 3.0 * std::sqrt (sd1 * sd1 + sd2 * sd2) : inf;
    return std::abs (f1 - f2) <= std::clamp (combined, 0.5 / segT, 1.0 / segT);
}

bool PolyTuner::isFrozenHum (double hz) const
{
    if (! (frozenHumF0 > 0.0))
        return false;
    // Bit k stands for harmonic k, so bit 0 has no meaning. The tolerance grows with k because an
    // error in the fundamental is multiplied: for k = 3 and a one-second segment it is 0.18 + 1 =
    // 1.18 Hz.
    for (int k = 1; k <= 20; ++k)
        if ((frozenHumBits & (1u << k)) && std::abs (hz - k * frozenHumF0) <= 0.06 * k + 1.0 / segT)
            return true;
    return false;
}

bool PolyTuner::nearMains (double hz) const
{
    for (const double mains : { 50.0, 60.0 })
    {
        const double m = std::round (hz / mains);
        // Below half the mains frequency m rounds to 0, and the first test keeps such low notes
        // from matching the zeroth harmonic. As an example, 150.8 Hz gives m = 3 for 50 Hz and
        // lies 0.8 Hz off, inside the 0.9 Hz allowance.
        if (m >= 1.0 && std::abs (hz - m * mains) <= std::max (0.3 * m, 1.0 / segT))
            return true;
    }
    return false;
}

// Hum tracks carry string -1, so passing -2 as skipString leaves out no track.
bool PolyTuner::nearTrack (double hz, double tol, int skipString) const
{
    for (const auto& t : tracks)
        if (t.alive && t.string != skipString && std::abs (trackHz (t) - hz) <= tol)
            return true;
    return false;
}

// Loads n samples from the ring, transforms them, and derives the noise levels and the peak list
// that seed, fitCluster and decide read. It returns false for an empty or too quiet segment; the
// peaks and noise values then still belong to the previous segment and must not be used.
bool PolyTuner::frontEnd (std::uint64_t start, int n)
{
    segN = n;
    // Padding to at least twice the length puts two or more bins in each resolution cell, which
    // the peak interpolation and the fit rely on. Since nextPow2 stops at 8192, n may not exceed
    // 4096.
    fftN = nextPow2 (2 * n);
    segT = n / decRate;
    const int N = fftN;

    double ss = 0.0;
    for (int i = 0; i < N; ++i)
    {
        if (i < n)
        {
            const double x = ringAt (start + (std::uint64_t) i);
            ss += x * x;
            // This Hann window has period n, not n - 1. computeBasis assumes exactly this shape in
            // closed form, so the two must change together. The level in ss is taken from the
            // samples before windowing.
            spectrum[(size_t) i] = Complex (x * (0.5 - 0.5 * std::cos (2.0 * pi * i / n)), 0.0);
        }
        else
            spectrum[(size_t) i] = Complex();
    }
    // The test on n comes first and guards the division.
    if (n <= 0 || std::sqrt (ss / n) < floorLevel)
        return false;
    fft (spectrum.data(), N);
    workSpent += 2.5 * N * std::log2 ((double) N);
    for (int b = 0; b <= N / 2; ++b)
        mags[(size_t) b] = std::abs (spectrum[(size_t) b]);

    const double binsPerHz = N / decRate;
    // Noise is judged from 18 Hz to 20 Hz above the analysis range, kept clear of the zero and
    // Nyquist bins.
    const int lo = std::max (1, (int) std::lround (18.0 * binsPerHz));
    const int hi = std::min ((int) std::lround ((analysisTop + 20.0) * binsPerHz), N / 2 - 1);
    int m = 0;
    maxPower = 0.0;
    for (int b = lo; b <= hi; ++b)
    {
        work1[(size_t) m++] = mags[(size_t) b] * mags[(size_t) b];
        maxPower = std::max (maxPower, mags[(size_t) b] * mags[(size_t) b]);
    }
    double p30 = 0.0;
    if (m > 0)
    {
        // A low percentile is used so that strong partials, which fill a minority of the bins,
        // hardly move the estimate. With 101 bins the element at index 30 is taken. nth_element
        // reorders work1, so it no longer follows bin order.
        const auto at = work1.begin() + (std::ptrdiff_t) (0.3 * (m - 1));
        std::nth_element (work1.begin(), at, work1.begin() + m);
        p30 = *at;
    }
    // The 30th percentile of exponentially distributed bin powers is 0.357 of their mean.
    noisePower = std::max (1e-14 * maxPower + 1e-30, p30 / 0.357);
    noiseMagnitude = std::sqrt (noisePower);
    // Padding makes neighbouring bins depend on each other, so summing squared errors over bins
    // counts the same evidence about N / n times. Raising the noise by that ratio offsets this: n
    // = 2048 with N = 4096 gives a factor of 1, while n = 1500 with the same N gives about 1.37.
    fitNoise = std::max (1e-7 * maxPower, noisePower) * 0.5 * N / n;

    // The scan leaves the peaks in ascending frequency, and the side-lobe loop below depends on
    // that order. The limits keep b - 1 and b + 1 inside the spectrum.
    peaks.clear();
    const int pLo = std::max (2, (int) std::lround (18.0 * binsPerHz));
    const int pHi = std::min ((int) std::lround ((analysisTop + 20.0) * binsPerHz), N / 2 - 2);
    for (int b = pLo; b <= pHi && peaks.size() < 1024; ++b)
    {
        const double c = mags[(size_t) b];
        // Strict on the left and not on the right, so two equal neighbouring bins give one peak
        // instead of two or none.
        if (! (c > mags[(size_t) b - 1] && c >= mags[(size_t) b + 1] && c > 2.0 * noiseMagnitude))
            continue;
        const double l = std::log (std::max (mags[(size_t) b - 1], 1e-300));
        const double mid = std::log (c);
        const double r = std::log (std::max (mags[(size_t) b + 1], 1e-300));
        const double curv = l - 2.0 * mid + r;
        // Vertex of a parabola through three log magnitudes, in bins from b. With l = -0.2, mid =
        // 0 and r = -0.6 the curvature is -0.8 and d = -0.25, a quarter bin to the left; the
        // amplitude then becomes exp(0.025). A flat top keeps d at 0.
        const double d = std::abs (curv) > 1e-12 ? std::clamp (0.5 * (l - r) / curv, -0.5, 0.5) : 0.0;
        peaks.push_back ({ (b + d) / binsPerHz, std::exp (mid - 0.25 * (l - r) * d), true });
    }
    // Side lobes of a strong peak are not partials.
    for (size_t i = 0; i < peaks.size(); ++i)
        for (size_t j = i + 1; j < peaks.size(); ++j)
        {
            // Distance in resolution cells. Peaks are sorted, so once one is more than 14 cells
            // away the remaining ones are too and the inner loop can stop. Pairs closer than 2
            // cells share a main lobe and are both left alone.
            const double C = std::abs (peaks[j].freq - peaks[i].freq) * segT;
            if (C > 14.0)
                break;
            if (C < 2.0)
                continue;
            auto& weak = peaks[i].amp < peaks[j].amp ? peaks[i] : peaks[j];
            const auto& strong = peaks[i].amp < peaks[j].amp ? peaks[j] : peaks[i];
            // The allowance falls with the cube of the distance, as the side lobes of a Hann
            // window do. At C = 5, f is 0.5, so a peak under 0.18 * 0.125 = 0.0225 of the stronger
            // one is struck out.
            const double f = 2.5 / std::max (C, 2.5);
            if (weak.amp < 0.18 * f * f * f * strong.amp)
                weak.alive = false;
        }
    return true;
}

// Picks a starting fundamental for each string, predicts its harmonic series from there, and turns
// the result into tracks. Strings are visited through order, which must run from the lowest target
// up: the range limits use the neighbours in that order, and partials of a lower string are marked
// as explained before a higher string looks for its own peak.
void PolyTuner::seed()
{
    const double T = segT;
    double largest = 0.0;
    for (const auto& p : peaks)
        largest = std::max (largest, p.amp);
    // A seed peak must be within 50 dB of the strongest peak and about 15 dB above the noise
    // magnitude. decide and checkUnexplainedHum use the same threshold later.
    amplitudeFloor = std::max (std::pow (10.0, -2.5) * largest, 5.6 * noiseMagnitude);

    // Flag 1 marks hum, including frequencies that decide rejected as hum in an earlier attempt
    // and stored in carried. Flag 0 marks partials of strings already seeded in this run.
    explained.clear();
    if (frozenHumF0 > 0.0)
        for (int k = 1; k <= 20; ++k)
            if (frozenHumBits & (1u << k))
                explained.push_back ({ k * frozenHumF0, 1 });
    for (int s = 0; s < stringCount; ++s)
        for (const double f : carried[s])
            if (explained.size() < 128)
                explained.push_back ({ f, 1 });

    auto matches = [&] (double f, const Explained& e) { return std::abs (f - e.freq) <= 0.002 * f + 1.5 / T; };
    auto humLike = [&] (double f) {
        for (const auto& e : explained)
            if (matches (f, e))
                return true;
        return false;
    };

    for (int i = 0; i < maxStrings; ++i)
        seeds[i] = {};
    for (int idx = 0; idx < stringCount; ++idx)
    {
        const int s = order[idx];
        auto& sd = seeds[s];
        const double tgt = targets[s];
        // The range is 220 cents each way, cut at the geometric mean with each neighbour so that
        // two ranges cannot overlap. Strings 500 cents apart would meet at 250 cents and keep the
        // full range; strings 400 cents apart are cut at 200.
        sd.low = tgt * std::pow (2.0, -searchOctaves);
        sd.high = tgt * std::pow (2.0, searchOctaves);
        if (idx > 0)
            sd.low = std::max (sd.low, std::sqrt (tgt * targets[order[idx - 1]]));
        if (idx + 1 < stringCount)
            sd.high = std::min (sd.high, std::sqrt (tgt * targets[order[idx + 1]]));

        // First choice: the strongest peak in range that nothing has explained yet.
        const Peak* best = nullptr;
        for (const auto& p : peaks)
            if (p.alive && p.freq >= sd.low && p.freq <= sd.high && p.amp >= amplitudeFloor && ! humLike (p.freq)
                && (best == nullptr || p.amp > best->amp))
                best = &p;
        double f1 = 0.0;
        if (best != nullptr)
        {
            sd.kind = 1;
            sd.direct = true;
            f1 = best->freq;
        }
        else
        {
            // Second choice: a weak or missing fundamental is inferred from its second partial.
            // This is skipped when another string is tuned within 110 cents of that octave,
            // because the peak could be that string's own fundamental.
            const double octave = 2.0 * tgt;
            bool octaveTaken = false;
            for (int o = 0; o < stringCount; ++o)
                if (o != s && std::abs (1200.0 * std::log2 (targets[o] / octave)) <= 110.0)
                    octaveTaken = true;
            if (! octaveTaken)
            {
                for (const auto& p : peaks)
                {
                    if (! p.alive || p.amp < amplitudeFloor || std::abs (1200.0 * std::log2 (p.freq / octave)) > 110.0)
                        continue;
                    if (nearMains (p.freq))
                        continue;
                    if (best == nullptr || p.amp > best->amp)
                        best = &p;
                }
                if (best != nullptr)
                {
                    sd.kind = 1;
                    // Stiffness stretches the second partial slightly beyond twice the
                    // fundamental. The factor is sqrt(1.0001 / 1.0004), the model at a stiffness
                    // of 1e-4, so a peak at 220 Hz gives about 109.98 Hz. direct stays false,
                    // which leaves this fundamental open to outlier rejection.
                    f1 = best->freq / 2.0 * 0.9998500487333184;
                }
            }
            if (sd.kind == 0)
            {
                // Last choice: a peak near the note that hum or a lower string already explains.
                // The nearest wins here, not the strongest, and kind 2 makes decide demand extra
                // proof before it believes the string.
                for (const auto& p : peaks)
                    if (p.alive && p.amp >= amplitudeFloor && humLike (p.freq) && std::abs (1200.0 * std::log2 (p.freq / tgt)) <= 100.0
                        && (best == nullptr || std::abs (p.freq - tgt) < std::abs (best->freq - tgt)))
                        best = &p;
                if (best != nullptr)
                {
                    sd.kind = 2;
                    f1 = best->freq;
                    sd.explainedByHum = true;
                    for (const auto& e : explained)
                        if (matches (f1, e) && e.flag != 1)
                            sd.explainedByHum = false;
                }
            }
        }
        // partials stays 0 for this string, so it gets no tracks and decide leaves it at none.
        if (sd.kind == 0)
            continue;

        // The harmonic series, predicted by a running fit of the linearised stiff-string model.
        sd.partials = std::clamp ((int) (analysisTop / f1), 1, maxPartials);
        sd.freq[1] = f1;
        // Sums for a weighted line ln(f / k) = a + B * k^2 / 2. The prior on B enters as if it
        // were an earlier observation, which makes the system solvable after the fundamental
        // alone.
        double n00 = 0, n01 = 0, n11 = stringPriorPrecision, r0 = 0, r1 = stringPriorPrecision * stringPriorB;
        auto addObservation = [&] (int k, double f, double sdLog) {
            const double w = 1.0 / (sdLog * sdLog), x = 0.5 * k * k, y = std::log (f / k);
            n00 += w;
            n01 += w * x;
            n11 += w * x * x;
            r0 += w * y;
            r1 += w * x * y;
        };
        // The fundamental counts as known to a tenth of a resolution cell and later partials to
        // 0.4 of one, so one mismatched peak higher up cannot easily pull the series away.
        addObservation (1, f1, 0.1 / (f1 * T));
        for (int k = 2; k <= sd.partials; ++k)
        {
            const double det = n00 * n11 - n01 * n01;
            double a = std::log (f1), B = stringPriorB, va = 0, vb = 0, cab = 0;
            if (det > 0.0)
            {
                a = (n11 * r0 - n01 * r1) / det;
                B = std::clamp ((n00 * r1 - n01 * r0) / det, 0.0, stringMaxB);
                va = n11 / det;
                vb = n00 / det;
                cab = -n01 / det;
            }
            const double x = 0.5 * k * k;
            const double predicted = k * std::exp (a) * std::sqrt (1.0 + B * k * k);
            // Variance of the predicted log frequency from the covariance of a and B. It widens
            // the search for high partials while B is poorly known and tightens it as matches come
            // in; the max absorbs rounding below zero.
            const double sLog = std::sqrt (std::max (0.0, va + 2.0 * x * cab + x * x * vb));
            const double tol = std::max (2.5 * sLog * predicted, 0.6 / T);
            const Peak* nearest = nullptr;
            for (const auto& p : peaks)
                if (p.alive && p.amp > 3.0 * noiseMagnitude && std::abs (p.freq - predicted) <= tol
                    && (nearest == nullptr || std::abs (p.freq - predicted) < std::abs (nearest->freq - predicted)))
                    nearest = &p;
            // A match refines the line before the next partial is predicted. Without a match the
            // prediction is stored but not added as an observation, so a gap does not feed the
            // model its own guess.
            if (nearest != nullptr)
            {
                sd.freq[k] = nearest->freq;
                addObservation (k, nearest->freq, 0.4 / (nearest->freq * T));
            }
            else
                sd.freq[k] = predicted;
        }
        // Registering the series now is what keeps the next, higher string from choosing one of
        // these partials as its fundamental.
        for (int k = 1; k <= sd.partials; ++k)
            if (explained.size() < 128)
                explained.push_back ({ sd.freq[k], 0 });
    }

    tracks.clear();
    const double res = 2.0 * pi / segN;
    for (int s = 0; s < stringCount; ++s)
    {
        const auto& sd = seeds[s];
        // The cap of 128 tracks must match the fixed arrays in predictRound.
        for (int k = 1; k <= sd.partials && sd.kind != 0 && tracks.size() < 128; ++k)
        {
            Track t;
            t.string = s;
            t.partial = k;
            t.humSeeded = sd.kind == 2;
            t.aboveTop = sd.freq[k] > 1.02 * searchTop;
            t.omega = t.priorOmega = 2.0 * pi * sd.freq[k] / decRate;
            // Half a resolution cell of freedom around the seed. priorBetaSd stays 0, which
            // priorCost reads as no prior, so the 1.5 s decay time is just a starting value for
            // string tracks.
            t.priorOmegaSd = 0.5 * res;
            t.beta = t.priorBeta = 1.0 / (1.5 * decRate);
            // Infinite variance means not fitted yet. fitString skips such tracks, so unfitted
            // guesses do not shape the string model.
            t.variance = inf;
            tracks.push_back (t);
        }
    }
    if (frozenHumF0 > 0.0)
        for (int k = 1; k <= 20 && k * frozenHumF0 <= analysisTop && tracks.size() < 128; ++k)
            if (frozenHumBits & (1u << k))
            {
                Track t;
                t.string = -1;
                t.partial = k;
                t.omega = t.priorOmega = 2.0 * pi * k * frozenHumF0 / decRate;
                t.priorOmegaSd = 2.0 * pi * 0.06 * k / decRate;
                // Hum does not decay, so its damping is held near zero, and its frequency is held
                // to 0.06 Hz per harmonic. predictRound passes over string -1, so these priors
                // stay as set here.
                t.priorBetaSd = 0.3 / segN;
                t.variance = inf;
                tracks.push_back (t);
            }
}

// Fits the stiff-string model to the partials of one string that have a finite variance. skipTrack
// names a track index to leave out, which lets callers test that track against its siblings. The
// caller must check ok, since too little data may give no model.
StringFit PolyTuner::fitString (int string, int skipTrack, bool outliers) const
{
    StringPartialRecord rec[maxPartials + 1];
    bool direct[maxPartials + 1] = {};
    int n = 0;
    for (int i = 0; i < (int) tracks.size() && n <= maxPartials; ++i)
    {
        const auto& t = tracks[(size_t) i];
        if (i == skipTrack || t.string != string || ! t.alive || ! std::isfinite (t.variance))
            continue;
        const double f = trackHz (t);
        if (! (f > 0.0))
            continue;
        // The variance of ln f is the variance of omega over omega squared. The added floor keeps
        // a nearly perfect partial from taking over the fit.
        rec[n] = { (double) t.partial * t.partial, std::log (f / t.partial), obsFloor * obsFloor + t.variance / (t.omega * t.omega), true };
        direct[n] = t.partial == 1 && seeds[string].direct;
        ++n;
    }
    auto fit = fitStringModelWeighted (rec, n);
    // Drops at most one record per round, the worst one, and refits, because a single bad partial
    // can make good ones look wrong. The score must exceed 5: with negligible measurement error 16
    // cents scores 5.3 and goes, while 14 cents scores 4.7 and stays. At least three records
    // survive, and a fundamental read from its own peak is exempt.
    for (int round = 0; outliers && round < 4 && fit.ok; ++round)
    {
        int used = 0, worst = -1;
        double worstScore = 5.0;
        for (int i = 0; i < n; ++i)
        {
            if (! rec[i].use)
                continue;
            ++used;
            if (direct[i])
                continue;
            const double score = std::abs (rec[i].logRatio - fit.predictLog (rec[i].k2)) / std::sqrt (threeCents * threeCents + rec[i].variance);
            if (score > worstScore)
            {
                worstScore = score;
                worst = i;
            }
        }
        if (worst < 0 || used <= 3)
            break;
        rec[worst].use = false;
        fit = fitStringModelWeighted (rec, n);
    }
    return fit;
}

// Runs between fits: it renews the frequency priors from the string models and resets tracks that
// strayed. Changed frequencies can alter the grouping, so clusters have to be rebuilt before the
// next fit.
void PolyTuner::predictRound()
{
    const double res = 2.0 * pi / segN;

    // A hum-seeded string gives way when another string's partial was pulled onto its note.
    for (int s = 0; s < stringCount; ++s)
    {
        if (seeds[s].kind != 2)
            continue;
        double own = 0.0;
        for (const auto& t : tracks)
            if (t.alive && t.string == s && t.partial == 1)
                own = trackLevel (t);
        for (const auto& o : tracks)
        {
            if (! o.alive || o.string < 0 || o.string == s || ! (o.priorOmegaSd > 0.0))
                continue;
            if (std::abs (1200.0 * std::log2 (trackHz (o) / targets[s])) > 100.0)
                continue;
            // The sign is a partial more than five deviations from its own prior, sitting within
            // 100 cents of this note and at least ten times stronger than this string's
            // fundamental.
            if (std::abs (o.omega - o.priorOmega) > 5.0 * o.priorOmegaSd && own <= 0.1 * trackLevel (o))
            {
                const double c = trackHz (o);
                for (auto& t : tracks)
                    if (t.string == s)
                    {
                        const double k = t.partial;
                        // Moves the whole series so that partial 1 lands exactly on c; partial 2
                        // goes to 2c * sqrt(1.0004 / 1.0001). Clearing the amplitude and variance
                        // marks the tracks as unfitted again.
                        t.omega = t.priorOmega = 2.0 * pi * k * c * std::sqrt ((1.0 + 1e-4 * k * k) / 1.0001) / decRate;
                        t.amp = {};
                        t.variance = inf;
                    }
                break;
            }
        }
    }

    // New priors from each string's model, leaving the track itself out; all are predicted
    // before any track moves.
    double prior[128], priorSd[128];
    for (int i = 0; i < (int) tracks.size(); ++i)
    {
        auto& t = tracks[(size_t) i];
        prior[i] = 0.0;
        if (t.string < 0 || ! t.alive)
            continue;
        // Leaving the track out keeps it from confirming its own position.
        const auto fit = fitString (t.string, i, true);
        if (! fit.ok)
            continue; // nothing to predict from yet: the seeding prior stays
        const double k2 = (double) t.partial * t.partial;
        const double floorLog = t.partial == 1 ? threeCents : twoCents;
        prior[i] = 2.0 * pi * t.partial * std::exp (fit.predictLog (k2)) / decRate;
        priorSd[i] = std::sqrt (floorLog * floorLog + fit.predictVariance (k2)) * prior[i];
    }
    for (int i = 0; i < (int) tracks.size(); ++i)
    {
        auto& t = tracks[(size_t) i];
        if (! (prior[i] > 0.0))
            continue;
        t.priorOmega = prior[i];
        t.priorOmegaSd = priorSd[i];
        // A track farther off than half a cell and five deviations has probably locked onto
        // something else, so it restarts from the prediction instead of being dragged back by the
        // prior.
        if (std::abs (t.omega - t.priorOmega) > std::max (0.5 * res, 5.0 * t.priorOmegaSd))
        {
            t.omega = t.priorOmega;
            t.amp = {};
            t.variance = inf;
        }
    }
}

// Groups tracks whose lobes overlap so that fitCluster can solve them jointly. The clusters index
// into trackOrder, so a change to tracks or their order makes them stale.
void PolyTuner::buildClusters()
{
    const double res = 2.0 * pi / segN;
    trackOrder.clear();
    for (int i = 0; i < (int) tracks.size(); ++i)
        if (tracks[(size_t) i].alive)
            trackOrder.push_back (i);
    std::sort (trackOrder.begin(), trackOrder.end(), [this] (int a, int b) { return tracks[(size_t) a].omega < tracks[(size_t) b].omega; });

    clusters.clear();
    for (int i = 0; i < (int) trackOrder.size(); ++i)
    {
        const double w = tracks[(size_t) trackOrder[(size_t) i]].omega;
        if (! clusters.empty())
        {
            auto& c = clusters.back();
            const double prev = tracks[(size_t) trackOrder[(size_t) (c.first + c.members - 1)]].omega;
            // Tracks are chained by the gap to the previous one, not to the first. With n = 4096
            // and fftN = 8192 a cell is two bins, so a gap of up to 7 bins joins. A ninth member
            // starts a new cluster even when it is close.
            if (w - prev <= 3.5 * res && c.members < maxMembers)
            {
                ++c.members;
                continue;
            }
        }
        clusters.push_back ({ i, 1, 0, 0, 0.0 });
    }
    const double binPerOmega = fftN / (2.0 * pi);
    for (auto& c : clusters)
    {
        const double first = tracks[(size_t) trackOrder[(size_t) c.first]].omega;
        const double last = tracks[(size_t) trackOrder[(size_t) (c.first + c.members - 1)]].omega;
        // The margin of 2.5 cells takes in the whole main lobe of the outer tracks. The cap of 512
        // bins is required, because each row of the basis buffer has that length.
        c.binLo = std::max (1, (int) std::floor ((first - 2.5 * res) * binPerOmega));
        c.binHi = std::min ({ (int) std::ceil ((last + 2.5 * res) * binPerOmega), c.binLo + 511, fftN / 2 - 1 });
        for (int m = 0; m < c.members; ++m)
        {
            auto& t = tracks[(size_t) trackOrder[(size_t) (c.first + m)]];
            // Confines the track to its cluster's bins, where the fit has data to judge it.
            t.lower = c.binLo / binPerOmega;
            t.upper = c.binHi / binPerOmega;
            t.omega = std::clamp (t.omega, t.lower, t.upper);
        }
    }
}

bool PolyTuner::needsImage (const Track& t) const
{
    // Leakage from the negative-frequency half matters near 0 Hz. The limit of 40 cells depends on
    // the segment: about 23 Hz for 4096 samples at 2400 Hz, and about 94 Hz for 1024.
    return t.omega < 40.0 * (2.0 * pi / segN);
}

// Closed-form Hann-windowed DFT of e^((-beta + i omega) t), t = 0..n-1, over a run of bins
// (w), and of t e^(...) (w1, for the derivatives); wn and w1n hold the conjugate image.
void PolyTuner::computeBasis (const Track& t, int binLo, int bins, Complex* w, Complex* w1, Complex* wn, Complex* w1n)
{
    const int n = segN, N = fftN;
    const double dn = n;
    // Multiplying by the Hann window equals half the plain sum less a quarter of the sums shifted
    // by one cell up and down. A shift by one cell returns to 1 after n samples, so all three sums
    // share the same zn.
    const Complex shiftUp = std::polar (1.0, 2.0 * pi / n), shiftDown = std::conj (shiftUp);
    // Plain complex arithmetic: the library's division guards against overflow we cannot have.
    const double small = 1e-8 / (dn * dn);
    auto sums = [dn, small] (Complex y, Complex zn, Complex& s, Complex& s1) {
        const double ur = y.real() - 1.0, ui = y.imag();
        if (ur * ur + ui * ui < small)
        {
            // Near z = 1 the closed forms cancel; their first-order expansions are exact enough.
            const Complex u (ur, ui);
            s = dn + u * (dn * (dn - 1.0) / 2.0);
            s1 = dn * (dn - 1.0) / 2.0 + u * ((2.0 * dn - 1.0) * (dn - 1.0) * dn / 6.0);
        }
        else
        {
            const double m = 1.0 / (ur * ur + ui * ui);
            const double ir = -ur * m, ii = ui * m; // 1 / (1 - y)
            const double nr = 1.0 - zn.real(), ni = -zn.imag();
            s = Complex (nr * ir - ni * ii, nr * ii + ni * ir);
            const Complex zy (zn.real() * y.real() - zn.imag() * y.imag(), zn.real() * y.imag() + zn.imag() * y.real());
            // Numerator of the closed form for the sum of t * y^t, which is divided by (1 - y)^2
            // below. It is written out in real parts for the same reason as the division.
            const double tr = y.real() - dn * zn.real() + (dn - 1.0) * zy.real();
            const double ti = y.imag() - dn * zn.imag() + (dn - 1.0) * zy.imag();
            const double i2r = ir * ir - ii * ii, i2i = 2.0 * ir * ii;
            s1 = Complex (tr * i2r - ti * i2i, tr * i2i + ti * i2r);
        }
    };
    const bool image = needsImage (t);
    for (int side = 0; side < (image ? 2 : 1); ++side)
    {
        const double om = side == 0 ? t.omega : -t.omega;
        const Complex ez = std::exp (Complex (-t.beta, om));
        const Complex ezn = std::exp (Complex (-t.beta * dn, std::fmod (om * dn, 2.0 * pi)));
        Complex* outW = side == 0 ? w : wn;
        Complex* outW1 = side == 0 ? w1 : w1n;
        for (int b = 0; b < bins; ++b)
        {
            const auto bin = (std::uint64_t) (binLo + b);
            const Complex z = ez * twiddle (bin, N);
            // bin * n is reduced modulo N as an integer inside twiddle, so the phase stays exact
            // even when the product is large.
            const Complex zn = ezn * twiddle (bin * (std::uint64_t) n, N);
            Complex s0, s10, sp, s1p, sm, s1m;
            sums (z, zn, s0, s10);
            sums (z * shiftUp, zn, sp, s1p);
            sums (z * shiftDown, zn, sm, s1m);
            outW[b] = 0.5 * s0 - 0.25 * sp - 0.25 * sm;
            outW1[b] = 0.5 * s10 - 0.25 * s1p - 0.25 * s1m;
        }
    }
    // Zeroed rows let callers add the conjugate term without asking whether an image was needed.
    if (! image)
        for (int b = 0; b < bins; ++b)
            wn[b] = w1n[b] = {};
    workSpent += 16.0 * bins * (image ? 2 : 1);
}

// Power left in the bins after subtracting the live tracks within 16 cells. It overwrites target_
// and the start of basis, so it cannot be called in the middle of a cluster fit.
double PolyTuner::residualPower (int binLo, int binHi)
{
    const int bins = binHi - binLo + 1;
    const double res = 2.0 * pi / segN;
    const double wLo = binLo * 2.0 * pi / fftN - 16.0 * res, wHi = binHi * 2.0 * pi / fftN + 16.0 * res;
    for (int b = 0; b < bins; ++b)
        target_[(size_t) b] = spectrum[(size_t) (binLo + b)];
    Complex* w = basis.data();
    Complex *w1 = w + 512, *wn = w + 1024, *w1n = w + 1536;
    for (const auto& t : tracks)
    {
        if (! t.alive || t.omega < wLo || t.omega > wHi || t.amp == Complex())
            continue;
        computeBasis (t, binLo, bins, w, w1, wn, w1n);
        for (int b = 0; b < bins; ++b)
            target_[(size_t) b] -= t.amp * w[b] + std::conj (t.amp) * wn[b];
    }
    double p = 0.0;
    for (int b = 0; b < bins; ++b)
        p += std::norm (target_[(size_t) b]);
    return p;
}

// Fits the live members of one cluster jointly, then writes back their parameters, energies and
// frequency variances. Amplitudes are solved first, damped Gauss-Newton steps follow, and the last
// evaluation supplies the matrix for the variances. Other tracks stay fixed, so results depend on
// the order in which clusters are fitted.
void PolyTuner::fitCluster (int ci, int iterations)
{
    const auto& c = clusters[(size_t) ci];
    int mem[maxMembers];
    int m = 0;
    for (int i = 0; i < c.members; ++i)
    {
        const int ti = trackOrder[(size_t) (c.first + i)];
        // removalRaisesCost switches tracks off without rebuilding the clusters, so members can be
        // dead here.
        if (tracks[(size_t) ti].alive)
            mem[m++] = ti;
    }
    if (m == 0)
        return;
    const int lo = c.binLo, bins = c.binHi - c.binLo + 1;
    const int n = segN;
    const double res = 2.0 * pi / n;

    // What the cluster must explain: its bins less every other nearby track's model.
    {
        double wLo = inf, wHi = -inf;
        for (int j = 0; j < m; ++j)
        {
            wLo = std::min (wLo, tracks[(size_t) mem[j]].omega);
            wHi = std::max (wHi, tracks[(size_t) mem[j]].omega);
        }
        wLo -= 16.0 * res;
        wHi += 16.0 * res;
        for (int b = 0; b < bins; ++b)
            target_[(size_t) b] = spectrum[(size_t) (lo + b)];
        Complex* w = basis.data();
        Complex *w1 = w + 512, *wn = w + 1024, *w1n = w + 1536;
        for (int i = 0; i < (int) tracks.size(); ++i)
        {
            const auto& t = tracks[(size_t) i];
            if (! t.alive || t.omega < wLo || t.omega > wHi || t.amp == Complex() || std::find (mem, mem + m, i) != mem + m)
                continue;
            computeBasis (t, lo, bins, w, w1, wn, w1n);
            for (int b = 0; b < bins; ++b)
                target_[(size_t) b] -= t.amp * w[b] + std::conj (t.amp) * wn[b];
        }
    }
    double peak = 0.0;
    for (int b = 0; b < bins; ++b)
        peak = std::max (peak, std::abs (target_[(size_t) b]));
    // A Hann-windowed tone of complex amplitude a peaks at a * n / 2, so this is twice the largest
    // amplitude the data suggest. The ridge then pulls amplitudes gently towards zero, which stops
    // two nearly equal tracks from growing huge with opposite signs.
    const double scale = std::max (1e-30, 2.0 * peak / (n / 2.0));
    ridge = 1.0 / (scale * scale);

    const int P = 4 * m;
    double p[maxParams] = {}, trial[maxParams] = {};
    for (int j = 0; j < m; ++j)
    {
        const auto& t = tracks[(size_t) mem[j]];
        p[4 * j] = t.omega;
        p[4 * j + 1] = t.beta;
        p[4 * j + 2] = t.amp.real();
        p[4 * j + 3] = t.amp.imag();
    }
    auto W = [&] (int j) { return basis.data() + (size_t) j * 2048; };
    // evaluate reads the basis that was loaded last, so load must run whenever a frequency or
    // damping changes. Amplitudes can change without it.
    auto load = [&] (const double* q) {
        for (int j = 0; j < m; ++j)
        {
            Track t = tracks[(size_t) mem[j]];
            t.omega = q[4 * j];
            t.beta = q[4 * j + 1];
            computeBasis (t, lo, bins, W (j), W (j) + 512, W (j) + 1024, W (j) + 1536);
        }
    };
    auto priorCost = [&] (const Track& t, double omega, double beta) {
        double cost = 0.0;
        // A deviation of zero switches the term off.
        if (t.priorOmegaSd > 0.0)
            cost += (omega - t.priorOmega) * (omega - t.priorOmega) / (t.priorOmegaSd * t.priorOmegaSd);
        if (t.priorBetaSd > 0.0)
            cost += (beta - t.priorBeta) * (beta - t.priorBeta) / (t.priorBetaSd * t.priorBetaSd);
        return cost;
    };

    double H[maxParams][maxParams], Hd[maxParams][maxParams];
    double g[maxParams], priorDiag[maxParams];
    double dataPower = 0.0;

    // Cost at q (basis already loaded); with normal, also the Gauss-Newton system.
    const double invNoise = 1.0 / fitNoise;
    auto evaluate = [&] (const double* q, bool normal) {
        Complex J[maxParams];
        double cost = 0.0;
        if (normal)
            for (int i = 0; i < P; ++i)
            {
                g[i] = 0.0;
                for (int k = 0; k < P; ++k)
                    H[i][k] = 0.0;
            }
        dataPower = 0.0;
        for (int b = 0; b < bins; ++b)
        {
            Complex model;
            for (int j = 0; j < m; ++j)
            {
                const Complex A (q[4 * j + 2], q[4 * j + 3]);
                const Complex* bj = W (j);
                model += A * bj[b] + std::conj (A) * bj[1024 + b];
                if (normal)
                {
                    const Complex iu (0.0, 1.0);
                    // Derivatives of the model in the order frequency, damping, real and imaginary
                    // amplitude. Differentiating the exponential brings down a factor t, hence the
                    // w1 rows; the image has the opposite frequency sign, hence the minus.
                    J[4 * j] = iu * (A * bj[512 + b] - std::conj (A) * bj[1536 + b]);
                    J[4 * j + 1] = -(A * bj[512 + b] + std::conj (A) * bj[1536 + b]);
                    J[4 * j + 2] = bj[b] + bj[1024 + b];
                    J[4 * j + 3] = iu * (bj[b] - bj[1024 + b]);
                }
            }
            const Complex e = target_[(size_t) b] - model;
            dataPower += std::norm (e);
            if (normal)
            {
                double jr[maxParams], ji[maxParams];
                for (int i = 0; i < P; ++i)
                {
                    jr[i] = J[i].real() * invNoise;
                    ji[i] = J[i].imag() * invNoise;
                    // g and H are half the gradient and half the approximate second derivative of
                    // the cost. The prior terms below follow the same convention, and the factor
                    // cancels in the step.
                    g[i] -= jr[i] * e.real() + ji[i] * e.imag();
                }
                for (int i = 0; i < P; ++i)
                    for (int k = i; k < P; ++k)
                        H[i][k] += (jr[i] * J[k].real() + ji[i] * J[k].imag());
            }
        }
        cost = dataPower / fitNoise;
        for (int j = 0; j < m; ++j)
        {
            const auto& t = tracks[(size_t) mem[j]];
            cost += priorCost (t, q[4 * j], q[4 * j + 1]) + ridge * (q[4 * j + 2] * q[4 * j + 2] + q[4 * j + 3] * q[4 * j + 3]);
            if (normal)
            {
                priorDiag[4 * j] = t.priorOmegaSd > 0.0 ? 1.0 / (t.priorOmegaSd * t.priorOmegaSd) : 0.0;
                priorDiag[4 * j + 1] = t.priorBetaSd > 0.0 ? 1.0 / (t.priorBetaSd * t.priorBetaSd) : 0.0;
                priorDiag[4 * j + 2] = priorDiag[4 * j + 3] = ridge;
                g[4 * j] += priorDiag[4 * j] * (q[4 * j] - t.priorOmega);
                g[4 * j + 1] += priorDiag[4 * j + 1] * (q[4 * j + 1] - t.priorBeta);
                g[4 * j + 2] += ridge * q[4 * j + 2];
                g[4 * j + 3] += ridge * q[4 * j + 3];
            }
        }
        if (normal)
        {
            for (int i = 0; i < P; ++i)
            {
                H[i][i] += priorDiag[i];
                for (int k = 0; k < i; ++k)
                    H[i][k] = H[k][i];
            }
            workSpent += 2.0 * bins * P * (P + 1);
        }
        return cost;
    };
    auto clampParams = [&] (double* q) {
        for (int j = 0; j < m; ++j)
        {
            const auto& t = tracks[(size_t) mem[j]];
            q[4 * j] = std::clamp (q[4 * j], t.lower, t.upper);
            // The damping may range from a growth of e^3 over the window to a decay of e^-50. A
            // little growth is allowed so that beating or noise does not press the fit against a
            // hard limit at zero.
            q[4 * j + 1] = std::clamp (q[4 * j + 1], -3.0 / n, 50.0 / n);
        }
    };

    // Amplitudes first, with frequencies and dampings held.
    load (p);
    evaluate (p, true);
    {
        const int A = 2 * m;
        double rhs[maxParams];
        for (int i = 0; i < A; ++i)
        {
            // Maps an amplitude index to its place among all parameters: 0, 1, 2, 3 become 2, 3,
            // 6, 7.
            const int pi_ = 4 * (i / 2) + 2 + (i % 2);
            for (int k = 0; k < A; ++k)
                Hd[i][k] = H[pi_][4 * (k / 2) + 2 + (k % 2)];
            // A tiny relative increase of the data part lets the factorisation succeed when two
            // members have almost the same shape. If it still fails, the previous amplitudes are
            // kept.
            Hd[i][i] = (Hd[i][i] - ridge) * 1.000000001 + ridge;
            // The model is linear in the amplitudes: one Newton step is the solution.
            rhs[i] = -g[pi_];
            for (int k = 0; k < A; ++k)
                rhs[i] += (H[pi_][4 * (k / 2) + 2 + (k % 2)]) * p[4 * (k / 2) + 2 + (k % 2)];
        }
        if (choleskySolve (Hd, rhs, A))
            for (int i = 0; i < A; ++i)
                p[4 * (i / 2) + 2 + (i % 2)] = rhs[i];
    }

    double cost = evaluate (p, true);
    double lambda = 1e-3;
    for (int it = 0; it < iterations; ++it)
    {
        double maxDiag = 0.0;
        for (int i = 0; i < P; ++i)
            maxDiag = std::max (maxDiag, H[i][i]);
        bool accepted = false;
        double newCost = cost;
        // Retries differ only in lambda: the trial evaluation leaves H and g as they were at p. A
        // factor of 8 after a failure shortens the step, and an accepted step relaxes it to a
        // fifth, so 1e-3 accepted at once becomes 2e-4.
        for (int tries = 0; tries < 10 && ! accepted; ++tries)
        {
            double delta[maxParams];
            for (int i = 0; i < P; ++i)
            {
                for (int k = 0; k < P; ++k)
                    Hd[i][k] = H[i][k];
                Hd[i][i] += lambda * std::max (H[i][i], 1e-12 * maxDiag);
                delta[i] = -g[i];
            }
            if (choleskySolve (Hd, delta, P))
            {
                for (int i = 0; i < P; ++i)
                    trial[i] = p[i] + delta[i];
                clampParams (trial);
                load (trial);
                newCost = evaluate (trial, false);
                // A NaN cost fails this comparison, so a broken trial is rejected like a worse
                // one.
                if (newCost < cost)
                {
                    accepted = true;
                    break;
                }
            }
            lambda *= 8.0;
        }
        if (! accepted)
        {
            load (p);
            break;
        }
        lambda = std::max (lambda * 0.2, 1e-12);
        const double decrease = cost - newCost;
        std::copy (trial, trial + P, p);
        // The basis still belongs to the accepted trial, so no reload is needed before the new
        // system is built.
        cost = evaluate (p, true);
        if (decrease < 1e-10 * cost + 1e-12)
            break;
    }

    // Two members that each fit the other's prior better trade places.
    for (int a = 0; a < m; ++a)
        for (int b = a + 1; b < m; ++b)
        {
            const auto& ta = tracks[(size_t) mem[a]];
            const auto& tb = tracks[(size_t) mem[b]];
            const double before = priorCost (ta, p[4 * a], p[4 * a + 1]) + priorCost (tb, p[4 * b], p[4 * b + 1]);
            const double after = priorCost (ta, p[4 * b], p[4 * b + 1]) + priorCost (tb, p[4 * a], p[4 * a + 1]);
            // The factor just below 1 prevents a swap on a tie or rounding noise. Both limits are
            // tested because the members' ranges can differ once removalRaisesCost has narrowed
            // them.
            if (after < 0.999999999 * before && p[4 * b] >= ta.lower && p[4 * b] <= ta.upper && p[4 * a] >= tb.lower && p[4 * a] <= tb.upper)
                for (int q = 0; q < 4; ++q)
                    std::swap (p[4 * a + q], p[4 * b + q]);
        }

    // A swap leaves the basis blocks with the wrong members. Reloading and evaluating puts H,
    // priorDiag and dataPower in step with the final parameters, which the energies and variances
    // need.
    load (p);
    cost = evaluate (p, true);
    for (int j = 0; j < m; ++j)
    {
        auto& t = tracks[(size_t) mem[j]];
        t.omega = p[4 * j];
        t.beta = p[4 * j + 1];
        t.amp = Complex (p[4 * j + 2], p[4 * j + 3]);
        double e = 0.0;
        for (int b = 0; b < bins; ++b)
            e += std::norm (t.amp * W (j)[b] + std::conj (t.amp) * W (j)[1024 + b]);
        t.energy = e;
    }
    clusters[(size_t) ci].cost = cost;

    // Posterior variances of the frequencies, with the noise measured from the residual.
    const double noise = dataPower / std::max (1.0, bins - 2.0 * m * fftN / n);
    const double rescale = noise > 0.0 ? fitNoise / noise : 1.0;
    for (int j = 0; j < m; ++j)
    {
        auto& t = tracks[(size_t) mem[j]];
        double e[maxParams] = {};
        for (int i = 0; i < P; ++i)
        {
            for (int k = 0; k < P; ++k)
                Hd[i][k] = (H[i][k] - (i == k ? priorDiag[i] : 0.0)) * rescale;
            // The track's own frequency prior is left out, so the variance tells what the data
            // alone say. Otherwise fitString would receive the model's prediction back as if it
            // were a measurement.
            if (i != 4 * j)
                Hd[i][i] += priorDiag[i];
            Hd[i][i] *= 1.000000000001;
        }
        // Solving for a unit vector yields one column of the inverse, and its diagonal entry is
        // the variance. Hd is rebuilt for each member because the solve destroys it.
        e[4 * j] = 1.0;
        t.variance = choleskySolve (Hd, e, P) ? e[4 * j] : inf;
    }
}

// Sets unexplainedHum when three or more harmonics of 50 or 60 Hz show a peak that neither the hum
// profile nor a track accounts for. It also fills stringLevel, so it has to run after the fit and
// before decide.
void PolyTuner::checkUnexplainedHum()
{
    const double T = segT;
    unexplainedHum = false;
    for (const double mains : { 50.0, 60.0 })
    {
        int unexplained = 0;
        for (int k = 1; k * mains <= analysisTop; ++k)
        {
            const double f = k * mains;
            for (const auto& p : peaks)
            {
                if (! p.alive || p.amp <= amplitudeFloor || std::abs (p.freq - f) > std::max (0.3 * k, 1.0 / T))
                    continue;
                bool profiled = false;
                if (frozenHumF0 > 0.0)
                    for (int h = 1; h <= 20; ++h)
                        if ((frozenHumBits & (1u << h)) && std::abs (p.freq - h * frozenHumF0) <= 0.06 * h + 1.0 / T)
                            profiled = true;
                if (! profiled && ! nearTrack (p.freq, 1.0 / T, -2))
                {
                    ++unexplained;
                    // One peak is enough, so a harmonic counts once however many peaks surround
                    // it.
                    break;
                }
            }
        }
        if (unexplained > 2)
            unexplainedHum = true;
    }
    for (int s = 0; s < maxStrings; ++s)
    {
        stringLevel[s] = 0.0;
        for (const auto& t : tracks)
            if (t.alive && t.string == s && t.partial <= 2)
                stringLevel[s] = std::max (stringLevel[s], trackLevel (t));
    }
}

// Tests whether the data need this string: its tracks are switched off, the affected clusters
// refitted, and the residual compared. Neighbours get the chance to absorb the power, so a string
// that merely duplicates them shows little rise.
bool PolyTuner::removalRaisesCost (int s)
{
    trackBackup.assign (tracks.begin(), tracks.end());
    double rise = 0.0, energy = 0.0;
    for (const auto& t : tracks)
        if (t.alive && t.string == s)
            energy += t.energy;
    for (int ci = 0; ci < (int) clusters.size(); ++ci)
    {
        const auto& c = clusters[(size_t) ci];
        bool holds = false;
        for (int i = 0; i < c.members; ++i)
            holds = holds || tracks[(size_t) trackOrder[(size_t) (c.first + i)]].string == s;
        if (! holds)
            continue;
        const double before = residualPower (c.binLo, c.binHi);
        for (int i = 0; i < c.members; ++i)
        {
            auto& t = tracks[(size_t) trackOrder[(size_t) (c.first + i)]];
            if (t.string == s)
                t.alive = false;
            else if (t.alive)
            {
                // Re-centred on where the track sits now, free to move three deviations.
                t.priorOmega = t.omega;
                const double sd = t.priorOmegaSd > 0.0 ? t.priorOmegaSd : 2.0 * pi / segN;
                t.lower = std::max (t.lower, t.omega - 3.0 * sd);
                t.upper = std::min (t.upper, t.omega + 3.0 * sd);
            }
        }
        fitCluster (ci, 20);
        rise += residualPower (c.binLo, c.binHi) - before;
    }
    // Brings back the tracks with their priors and limits, since the trial fits changed them. The
    // cost stored in each cluster is not restored.
    tracks.assign (trackBackup.begin(), trackBackup.end());
    // The rise has to clear both the noise and one percent of the string's own energy.
    return rise > std::max (50.0 * fitNoise, 0.01 * energy);
}

// Passes each string through a chain of tests and records the outcome for the current pass. A test
// that fails leaves the string at none unless it sets undecided; level is filled in first, so it
// is valid for rejected strings that have a track level. limit is the largest accepted deviation
// in cents.
void PolyTuner::decide (double limit)
{
    auto& out = passes[pass];
    const double T = segT;
    double loudest = 0.0;
    for (int s = 0; s < stringCount; ++s)
        loudest = std::max (loudest, stringLevel[s]);

    for (int s = 0; s < maxStrings; ++s)
    {
        auto& d = out.s[s];
        d = {};
        if (s >= stringCount)
            continue;
        d.level = stringLevel[s] > 0.0 ? 20.0 * std::log10 (stringLevel[s]) : -200.0;
        const auto& sd = seeds[s];
        if (sd.kind == 0)
            continue;
        // Ignores strings 40 dB below the loudest one.
        if (stringLevel[s] < std::max (0.01 * loudest, 0.1 * floorLevel))
            continue;
        if (sd.kind == 2 && ! removalRaisesCost (s))
            continue;

        int fi = -1;
        for (int i = 0; i < (int) tracks.size(); ++i)
            if (tracks[(size_t) i].string == s && tracks[(size_t) i].partial == 1)
                fi = i;
        if (fi < 0)
            continue;
        const auto& fund = tracks[(size_t) fi];
        const double A = trackHz (fund);
        // The fit may have moved the fundamental out of the range it was seeded in, where it would
        // belong to a neighbour. A 0.1 percent margin allows for small shifts at the edge.
        if (! fund.alive || ! std::isfinite (fund.variance) || A < 0.999 * sd.low || A > 1.001 * sd.high)
            continue;
        const double sdA = trackSdHz (fund);

        bool conflict = false;
        // When the fundamental sits on another string's partial the two cannot be told apart, so
        // the answer is undecided, not absent.
        for (const auto& o : tracks)
            if (o.alive && o.string >= 0 && o.string != s && coincide (A, sdA, trackHz (o), trackSdHz (o)))
                conflict = true;
        if (conflict)
        {
            d.state = PolyStringRecord::undecided;
            continue;
        }

        // Hum that passed for a string: steady mains harmonics, or an exactly harmonic, undamped series.
        const bool steady = fund.beta * decRate < 0.125;
        bool hum = isFrozenHum (A) || (nearMains (A) && (steady || unexplainedHum));
        if (! hum)
        {
            int harmonic = 0;
            for (const auto& t : tracks)
            {
                if (! t.alive || t.string != s || t.partial < 2 || ! std::isfinite (t.variance))
                    continue;
                const double sdCents = centsPerLog * std::sqrt (t.variance) / t.omega;
                const double off = std::abs (1200.0 * std::log2 (trackHz (t) / (t.partial * A)));
                // Real strings are stretched: at a stiffness of 1e-4 the second partial is about
                // 0.26 cents sharp. With sdCents = 0.05 the allowance is 0.18 cents, so that
                // partial does not count as exactly harmonic. Two such partials and a steady
                // fundamental are needed.
                if (sdCents <= 0.5 && off <= 3.0 * sdCents + 0.03 && t.beta * decRate < 0.125)
                    ++harmonic;
            }
            hum = harmonic >= 2 && steady;
        }
        if (hum)
        {
            // Remembers the frequency so that the next seeding treats it as hum and can pick
            // another peak. Only the first pass asks for this, and the retry limit keeps it from
            // repeating without end.
            if (pass == 0 && sd.kind == 1 && retries < 3)
            {
                carried[s].push_back (A);
                retryRequested = true;
            }
            continue;
        }

        // A note an octave or a fifth below would leave its own partials unclaimed.
        if (sd.kind == 1)
        {
            bool lower = false;
            for (const int p : { 2, 3 })
            {
                int found = 0;
                for (int i = 1; i <= 2 * p + 1; ++i)
                {
                    // Multiples of p are partials of A itself and prove nothing. For A = 220 and p
                    // = 2 the candidates are 110, 330 and 550 Hz. Two unclaimed peaks for the same
                    // p are required, so one stray peak does not reject the string.
                    if (i % p == 0)
                        continue;
                    const double f = A * i / p;
                    if (f < 18.0 || f > analysisTop || isFrozenHum (f) || nearMains (f))
                        continue;
                    for (const auto& pk : peaks)
                        if (pk.alive && pk.amp >= amplitudeFloor && std::abs (pk.freq - f) <= 0.002 * f + 1.5 / T
                            && ! nearTrack (pk.freq, 1.0 / T, -2))
                        {
                            ++found;
                            break;
                        }
                }
                lower = lower || found > 1;
            }
            if (lower)
                continue;
        }

        const double varLogA = fund.variance / (fund.omega * fund.omega);
        {
            // Cross-check: the other partials predict the fundamental without seeing it. A gap
            // beyond three deviations, and at least 15 cents, means that the series and its
            // fundamental do not belong together.
            const auto others = fitString (s, fi, true);
            if (others.ok)
            {
                const double diff = centsPerLog * std::abs (std::log (A) - others.predictLog (1.0));
                const double sdc = centsPerLog * std::sqrt (others.predictVariance (1.0) + varLogA);
                if (diff > std::max (3.0 * sdc, 15.0))
                {
                    d.state = sd.kind == 2 ? PolyStringRecord::undecided : PolyStringRecord::none;
                    continue;
                }
            }
        }

        // The fundamental alone is the answer when the note is far from its target or the combined
        // fit below fails.
        double freq = A, sdCents = centsPerLog * std::sqrt (varLogA);
        bool shared = false;
        if (std::abs (1200.0 * std::log2 (A / targets[s])) <= 3.0 * sdCents + 100.0)
        {
            StringPartialRecord rec[maxPartials + 1];
            int nr = 0;
            for (const auto& t : tracks)
            {
                if (! t.alive || t.string != s || t.partial > maxPartials || nr > maxPartials)
                    continue;
                const double f = trackHz (t), sdf = trackSdHz (t);
                bool coincides = false;
                for (const auto& o : tracks)
                    if (o.alive && o.string >= 0 && o.string != s && coincide (f, sdf, trackHz (o), trackSdHz (o)))
                        coincides = true;
                // A partial shared with another string may be pulled by it, so it is left out of
                // the final fit. The flag records that the reading rests on fewer partials.
                if (coincides)
                {
                    shared = true;
                    continue;
                }
                if (! std::isfinite (t.variance))
                    continue;
                // Partials above the first carry two cents of extra slack for departures from the
                // model, so a well-measured fundamental outweighs them.
                const double model = t.partial == 1 ? 0.0 : twoCents * twoCents;
                rec[nr++] = { (double) t.partial * t.partial, std::log (f / t.partial), t.variance / (t.omega * t.omega) + model, true };
            }
            const auto fit = fitStringModelWeighted (rec, nr);
            if (fit.ok)
            {
                freq = std::exp (fit.predictLog (1.0));
                sdCents = centsPerLog * std::sqrt (fit.predictVariance (1.0));
            }
        }
        // Pass 0 settles this for the later passes as well, so it must run first. Strings that
        // shared partials then get twice the limit in each pass.
        if (pass == 0)
            sharedOnPass0[s] = shared;
        d.shared = shared;
        const double allowed = sharedOnPass0[s] ? 2.0 * limit : limit;
        // The negated form also rejects a NaN deviation.
        if (! (sdCents <= allowed))
            continue;
        d.freq = freq;
        d.sd = sdCents;
        d.cents = 1200.0 * std::log2 (freq / targets[s]);
        // With a target of 110 Hz, a reading of 112 Hz is 31.2 cents sharp and counts as measured;
        // beyond 100 cents the string is reported as far off.
        d.state = std::abs (d.cents) <= 100.0 ? PolyStringRecord::measured : PolyStringRecord::farOff;
        d.decay = fund.beta * decRate;
    }
}
} // namespace dsp
