#include "dsp/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace dsp
{
namespace
{
// 1 / k^2 for the series below: a division in its chain of dependent steps would set its pace.
struct InverseSquares
{
    double value[64] {};
    constexpr InverseSquares()
    {
        for (int k = 1; k < 64; ++k)
            value[k] = 1.0 / (static_cast<double> (k) * static_cast<double> (k));
    }
};
constexpr InverseSquares inverseSquares;
} // namespace

double besselI0 (double x) noexcept
{
    const double q = x * x / 4.0;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 63; ++k)
    {
        term = term * q * inverseSquares.value[k];
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

double kaiserWindow (double d, double halfWidth, double beta, double i0Beta) noexcept
{
    const double u = d / halfWidth;
    if (! (u > -1.0 && u < 1.0))
        return 0.0;
    return besselI0 (beta * std::sqrt (1.0 - u * u)) / i0Beta;
}

namespace
{
constexpr double pi = 3.141592653589793;
constexpr std::uint64_t emptyKey = ~std::uint64_t { 0 };

std::uint64_t splitMix (std::uint64_t z) noexcept
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Kernels keyed by the bit pattern of the fractional position; each stored kernel is W
// weights followed by their sum.
// The Kaiser window as a function of s = (d / halfWidth)^2: I0(beta sqrt(1 - s)) is the power
// series of y = beta^2 (1 - s) / 4 with coefficients 1 / (k!)^2, an entire function of s, so
// four-point interpolation in a table of exact values over s in [0, 1] keeps it to about 1e-12.
class KaiserTable
{
public:
    static constexpr int intervals = 2048;

    KaiserTable (double beta, double i0Beta) : values (intervals + 3)
    {
        const double q = beta * beta / 4.0;
        for (int i = 0; i < intervals + 3; ++i)
        {
            const double s = (i - 1) / (double) intervals; // one point beyond each end
            values[(std::size_t) i] = series (q * (1.0 - s)) / i0Beta;
        }
    }

    double at (double s) const noexcept
    {
        const double x = s * intervals;
        const int i = std::min (intervals - 1, (int) x);
        const double t = x - i;
        const double* v = values.data() + i; // v[0..3] at points i - 1 .. i + 2
        const double a = v[0], b = v[1], c = v[2], d = v[3];
        // Lagrange through the four points at t = -1, 0, 1, 2.
        return b + t * (0.5 * (c - a) + t * (0.5 * (c + a) - b + (t - 1.0) * ((d - a) / 6.0 + 0.5 * (b - c))));
    }

private:
    static double series (double y) noexcept
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k <= 63; ++k)
        {
            term = term * y * inverseSquares.value[k];
            sum += term;
            if (std::fabs (term) < 1e-17 * std::fabs (sum))
                break;
        }
        return sum;
    }

    std::vector<double> values;
};

class KernelCache
{
public:
    KernelCache (int taps, long long outputs)
        : width (taps), capacity (static_cast<int> (std::max (1LL, std::min (1048576LL / (taps + 1), outputs))))
    {
        std::size_t slots = 1;
        while (slots < 2 * static_cast<std::size_t> (capacity))
            slots <<= 1;
        keys.assign (slots, emptyKey);
        entries.assign (slots, -1);
        mask = slots - 1;
    }

    // The stored kernel for the pattern, or null; on a miss 'slot' is where it would go.
    const double* find (std::uint64_t key, std::size_t& slot) const noexcept
    {
        slot = splitMix (key) & mask;
        while (keys[slot] != emptyKey)
        {
            if (keys[slot] == key)
                return store.data() + static_cast<std::size_t> (entries[slot]) * static_cast<std::size_t> (width + 1);
            slot = (slot + 1) & mask;
        }
        return nullptr;
    }

    bool full() const noexcept { return stored >= capacity; }

    void insert (std::size_t slot, std::uint64_t key, const double* kernel)
    {
        keys[slot] = key;
        entries[slot] = stored++;
        store.insert (store.end(), kernel, kernel + width + 1);
    }

private:
    int width;
    int capacity;
    int stored = 0;
    std::size_t mask = 0;
    std::vector<std::uint64_t> keys;
    std::vector<int> entries;
    std::vector<double> store;
};
} // namespace

std::vector<float> resampleWindowedSinc (const float* input, int count, double inputRate, double outputRate, ResampleParams params)
{
    if (input == nullptr || count <= 0 || ! (inputRate > 0.0) || ! std::isfinite (inputRate) || ! (outputRate > 0.0)
        || ! std::isfinite (outputRate))
        return {};
    const double r = outputRate / inputRate;
    if (! (r > 0.0) || ! std::isfinite (r) || static_cast<double> (count) * r >= 2147483647.0)
        return {};
    const long long m = std::max (1LL, std::llround (static_cast<double> (count) * r));
    if (m > 16777216)
        return {};
    if (params.halfWidth > 4096 || params.beta > 53.0)
        return {};
    const int hw = std::max (1, params.halfWidth);
    const double beta = params.beta < 0.0 || std::isnan (params.beta) ? 8.0 : params.beta;
    const double cutoff = std::isfinite (params.cutoff) && params.cutoff > 0.0 && params.cutoff <= 1.0 ? params.cutoff : 0.95;
    if ((static_cast<double> (m) - 0.5) / r - 0.5 + hw + 2.0 >= 2147483647.0)
        return {};

    const double fc = std::min (r, 1.0) * 0.5 * cutoff;
    const int W = 2 * hw;
    const double i0Beta = besselI0 (beta);

    std::vector<double> kernel (static_cast<std::size_t> (W) + 1);
    const KaiserTable window (beta, i0Beta);
    const double theta = 2.0 * pi * fc;
    const double turnCos = std::cos (theta), turnSin = std::sin (theta);
    const auto computeKernel = [&] (double x, long long p) {
        // d falls by one from tap to tap: sin(2 pi fc d) turns by -theta each time.
        const double d0 = x - static_cast<double> (p - hw + 1);
        double sn = std::sin (theta * d0), cs = std::cos (theta * d0);
        double sum = 0.0;
        for (int t = 0; t < W; ++t)
        {
            const double d = d0 - t;
            const double u = d / hw;
            double w = 0.0;
            if (u > -1.0 && u < 1.0)
            {
                const double sinc = std::abs (d) < 1e-12 ? 2.0 * fc : sn / (pi * d);
                w = sinc * window.at (u * u);
            }
            kernel[static_cast<std::size_t> (t)] = w;
            sum += w;
            const double next = sn * turnCos - cs * turnSin;
            cs = cs * turnCos + sn * turnSin;
            sn = next;
        }
        kernel[static_cast<std::size_t> (W)] = sum;
    };

    const bool wholeRates = inputRate == std::floor (inputRate) && outputRate == std::floor (outputRate)
                            && inputRate <= 1.0e9 && outputRate <= 1.0e9;
    const long long inWhole = wholeRates ? static_cast<long long> (inputRate) : 0;
    const long long outWhole = wholeRates ? static_cast<long long> (outputRate) : 0;
    KernelCache cache (W, m);
    bool caching = true;
    int missesSinceHit = 0;

    std::vector<float> out (static_cast<std::size_t> (m));
    for (long long i = 0; i < m; ++i)
    {
        double x, pf;
        if (wholeRates)
        {
            // The exact position ((2i + 1) in - out) / (2 out), so that repeating fractions
            // repeat to the bit and the cache finds them.
            const long long num = (2 * i + 1) * inWhole - outWhole, den = 2 * outWhole;
            long long q = num / den, rem = num % den;
            if (rem < 0)
            {
                rem += den;
                --q;
            }
            pf = static_cast<double> (q);
            x = pf + static_cast<double> (rem) / static_cast<double> (den);
        }
        else
        {
            x = (static_cast<double> (i) + 0.5) / r - 0.5;
            pf = std::floor (x);
        }
        const auto p = static_cast<long long> (pf);
        const double* weights = kernel.data();
        if (caching && p >= 0)
        {
            const double frac = x - pf;
            std::uint64_t key;
            std::memcpy (&key, &frac, sizeof key);
            std::size_t slot = 0;
            if (const double* hit = cache.find (key, slot))
            {
                weights = hit;
                missesSinceHit = -1; // found again: never give up from here on
            }
            else
            {
                computeKernel (x, p);
                if (! cache.full())
                    cache.insert (slot, key, kernel.data());
                if (missesSinceHit >= 0 && ++missesSinceHit >= 4096)
                    caching = false;
            }
        }
        else
        {
            computeKernel (x, p);
        }

        const long long first = p - hw + 1;
        const int tStart = static_cast<int> (std::max (0LL, -first));
        const int tEnd = static_cast<int> (std::min (static_cast<long long> (W), static_cast<long long> (count) - first));
        // Eight running sums: one chain of dependent additions would set the pace.
        double part[8] = {};
        int t = tStart;
        for (; t + 8 <= tEnd; t += 8)
            for (int q = 0; q < 8; ++q)
                part[q] += weights[t + q] * static_cast<double> (input[first + t + q]);
        for (; t < tEnd; ++t)
            part[0] += weights[t] * static_cast<double> (input[first + t]);
        const double acc = ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
        const double sum = weights[W];
        out[static_cast<std::size_t> (i)] = static_cast<float> (sum == 0.0 ? 0.0 : acc / sum);
    }
    return out;
}
} // namespace dsp
