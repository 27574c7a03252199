#include "dsp/RealFft.h"

#include "dsp/FftwPlanner.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <mutex>

// Layout of a spectrum of size N (M = N / 2): floats [0, M) hold the real parts of bins
// 0..M-1, floats [M, N) their imaginary parts, except that float M holds the real
// Nyquist bin (bin 0's imaginary part is always zero). Split arrays keep every loop
// over bins contiguous.
#if defined(__FMA__) && defined(__AVX__)
#include <immintrin.h>
#endif

namespace dsp
{
std::mutex& fftwPlannerMutex()
{
    // This mutex is one per loaded module, but the plug-in formats each load their own copy
    // of this code into one host process and share one FFTW: the planner takes FFTW's own
    // process-wide lock as well.
    static const bool plannerShared = [] {
        fftwf_make_planner_thread_safe();
        return true;
    }();
    (void) plannerShared;
    static std::mutex m;
    return m;
}

namespace
{
// Float vectors with the alignment of a float, for unaligned loads and stores. (Attributes
// of a typedef do not survive as a template argument, so the width is the parameter.)
template <int width>
struct Vec;
template <>
struct Vec<4>
{
    typedef float type __attribute__ ((vector_size (16), aligned (4)));
};
template <>
struct Vec<8>
{
    typedef float type __attribute__ ((vector_size (32), aligned (4)));
};

// Stages of halves h and 2h over groups of 4h, vectors across j (h a multiple of width).
template <int width>
void radix4Pass (float* re, float* im, int m, int h, const float* cosTable, const float* sinTable) noexcept
{
    typedef typename Vec<width>::type V;
    const auto at = [] (float* p) -> V& { return *reinterpret_cast<V*> (p); };
    const auto get = [] (const float* p) -> const V& { return *reinterpret_cast<const V*> (p); };
    const float* w1r = cosTable + (h - 1);
    const float* w1i = sinTable + (h - 1);
    const float* w2r = cosTable + (2 * h - 1);
    const float* w2i = sinTable + (2 * h - 1);
    for (int base = 0; base < m; base += 4 * h)
    {
        float* r0 = re + base;
        float* i0 = im + base;
        float* r1 = r0 + h;
        float* i1 = i0 + h;
        float* r2 = r0 + 2 * h;
        float* i2 = i0 + 2 * h;
        float* r3 = r0 + 3 * h;
        float* i3 = i0 + 3 * h;
        for (int j = 0; j < h; j += width)
        {
            const V ar = get (w1r + j), ai = get (w1i + j);
            const V x1r = get (r1 + j), x1i = get (i1 + j), x3r = get (r3 + j), x3i = get (i3 + j);
            const V x0r = get (r0 + j), x0i = get (i0 + j), x2r = get (r2 + j), x2i = get (i2 + j);
            const V t1r = ar * x1r - ai * x1i, t1i = ar * x1i + ai * x1r;
            const V t3r = ar * x3r - ai * x3i, t3i = ar * x3i + ai * x3r;
            const V y0r = x0r + t1r, y0i = x0i + t1i, y1r = x0r - t1r, y1i = x0i - t1i;
            const V y2r = x2r + t3r, y2i = x2i + t3i, y3r = x2r - t3r, y3i = x2i - t3i;
            const V br = get (w2r + j), bi = get (w2i + j), cr = get (w2r + j + h), ci = get (w2i + j + h);
            const V u2r = br * y2r - bi * y2i, u2i = br * y2i + bi * y2r;
            const V u3r = cr * y3r - ci * y3i, u3i = cr * y3i + ci * y3r;
            at (r0 + j) = y0r + u2r;
            at (i0 + j) = y0i + u2i;
            at (r2 + j) = y0r - u2r;
            at (i2 + j) = y0i - u2i;
            at (r1 + j) = y1r + u3r;
            at (i1 + j) = y1i + u3i;
            at (r3 + j) = y1r - u3r;
            at (i3 + j) = y1i - u3i;
        }
    }
}

// The combining steps between the half-size complex transform and the real spectrum, for
// one bin (T = float) or eight adjacent bins (T = vector).
template <typename T>
inline void splitBins (T ar, T ai, T br, T nbi, T c, T sn, T& xr, T& xi) noexcept
{
    // X[k] = E + W^k O with E = (Z[k] + conj Z[m-k]) / 2, O = -i (Z[k] - conj Z[m-k]) / 2,
    // W^k = (c, -sn); nbi is the imaginary part of Z[m-k] (conjugated here).
    const T bi = -nbi;
    const T er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
    const T orr = 0.5f * (ai - bi), oi = -0.5f * (ar - br);
    const T s = -sn;
    xr = er + (c * orr - s * oi);
    xi = ei + (c * oi + s * orr);
}

template <typename T>
inline void mergeBins (T ar, T ai, T br, T nbi, T c, T sn, T& zr, T& zi) noexcept
{
    // Z'[k] = (X[k] + conj X[m-k]) + i W^-k (X[k] - conj X[m-k]), W^-k = (c, sn).
    const T bi = -nbi;
    const T sr = ar + br, si = ai + bi;
    const T dr = ar - br, di = ai - bi;
    const T tr = c * dr - sn * di, ti = c * di + sn * dr;
    zr = sr - ti;
    zi = si + tr;
}

// Applies op over bins 1..m-1 of split arrays, eight at a time where possible.
template <typename Op>
inline void overBins (int m, const float* ar, const float* ai, const float* br, const float* bi, const float* c,
                      const float* sn, float* outR, float* outI, Op op) noexcept
{
    typedef Vec<8>::type V;
    const auto get = [] (const float* p) -> const V& { return *reinterpret_cast<const V*> (p); };
    int k = 1;
    for (; k + 8 <= m; k += 8)
    {
        V xr, xi;
        op (get (ar + k), get (ai + k), get (br + k), get (bi + k), get (c + k), get (sn + k), xr, xi);
        *reinterpret_cast<V*> (outR + k) = xr;
        *reinterpret_cast<V*> (outI + k) = xi;
    }
    for (; k < m; ++k)
        op (ar[k], ai[k], br[k], bi[k], c[k], sn[k], outR[k], outI[k]);
}
} // namespace

bool RealFft::init (int size)
{
    release();
    if (! isSupportedSize (size))
        return false;
    const int m = size / 2;
    input.assignZeros (static_cast<std::size_t> (size));
    output.assignZeros (static_cast<std::size_t> (size));
    work.assignZeros (static_cast<std::size_t> (size));
    stageCos.assignZeros (static_cast<std::size_t> (m));
    stageSin.assignZeros (static_cast<std::size_t> (m));
    postCos.assignZeros (static_cast<std::size_t> (m));
    postSin.assignZeros (static_cast<std::size_t> (m));
    bitReverse.assign (static_cast<std::size_t> (m), 0);

    constexpr double pi = 3.141592653589793238;
    // Stage of length len (half h) keeps its twiddles e^(-2 pi i j / len) at offset h - 1.
    for (int h = 1; h < m; h *= 2)
        for (int j = 0; j < h; ++j)
        {
            const double a = -pi * j / h;
            stageCos[static_cast<std::size_t> (h - 1 + j)] = static_cast<float> (std::cos (a));
            stageSin[static_cast<std::size_t> (h - 1 + j)] = static_cast<float> (std::sin (a));
        }
    for (int k = 0; k < m; ++k)
    {
        const double a = 2.0 * pi * k / size;
        postCos[static_cast<std::size_t> (k)] = static_cast<float> (std::cos (a));
        postSin[static_cast<std::size_t> (k)] = static_cast<float> (std::sin (a));
    }
    int bits = 0;
    while ((1 << bits) < m)
        ++bits;
    for (int i = 0; i < m; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReverse[static_cast<std::size_t> (i)] = r;
    }
    n = size;
    half = m;
    interleaved.assignZeros (static_cast<std::size_t> (size) + 2);
    {
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        // The planner's estimate: measured plans run the inverse up to 1.5 times faster, but
        // measuring every size of a convolver's first preparation takes over a second.
        const unsigned flags = FFTW_ESTIMATE;
        auto* spectrum = reinterpret_cast<fftwf_complex*> (interleaved.data());
        fftwForward = fftwf_plan_dft_r2c_1d (size, input.data(), spectrum, flags);
        fftwInverse = fftwf_plan_dft_c2r_1d (size, spectrum, output.data(), flags);
        if (fftwForward == nullptr || fftwInverse == nullptr)
        {
            if (fftwForward != nullptr)
                fftwf_destroy_plan (static_cast<fftwf_plan> (fftwForward));
            if (fftwInverse != nullptr)
                fftwf_destroy_plan (static_cast<fftwf_plan> (fftwInverse));
            fftwForward = fftwInverse = nullptr;
        }
    }
    std::memset (input.data(), 0, sizeof (float) * static_cast<std::size_t> (size));
    std::memset (output.data(), 0, sizeof (float) * static_cast<std::size_t> (size));
    return true;
}

RealFft& RealFft::operator= (RealFft&& other) noexcept
{
    if (this != &other)
    {
        release();
        input = std::move (other.input);
        output = std::move (other.output);
        work = std::move (other.work);
        stageCos = std::move (other.stageCos);
        stageSin = std::move (other.stageSin);
        postCos = std::move (other.postCos);
        postSin = std::move (other.postSin);
        interleaved = std::move (other.interleaved);
        bitReverse = std::move (other.bitReverse);
        fftwForward = std::exchange (other.fftwForward, nullptr);
        fftwInverse = std::exchange (other.fftwInverse, nullptr);
        n = std::exchange (other.n, 0);
        half = std::exchange (other.half, 0);
    }
    return *this;
}

void RealFft::release() noexcept
{
    if (fftwForward != nullptr || fftwInverse != nullptr)
    {
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        if (fftwForward != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (fftwForward));
        if (fftwInverse != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (fftwInverse));
        fftwForward = fftwInverse = nullptr;
    }
    interleaved.release();
    input.release();
    output.release();
    work.release();
    stageCos.release();
    stageSin.release();
    postCos.release();
    postSin.release();
    bitReverse.clear();
    bitReverse.shrink_to_fit();
    n = half = 0;
}

// In-place radix-2 decimation in time on bit-reversed split data of size M.
void RealFft::complexForward (float* __restrict re, float* __restrict im) const noexcept
{
    const int m = half;
    for (int i = 0; i < m; i += 2)
    {
        const float ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
        re[i] = ar + br;
        im[i] = ai + bi;
        re[i + 1] = ar - br;
        im[i + 1] = ai - bi;
    }
    if (m >= 4)
        for (int i = 0; i < m; i += 4)
        {
            // twiddles 1 and -i
            const float ar = re[i], ai = im[i], br = re[i + 2], bi = im[i + 2];
            re[i] = ar + br;
            im[i] = ai + bi;
            re[i + 2] = ar - br;
            im[i + 2] = ai - bi;
            const float cr = re[i + 1], ci = im[i + 1], dr = im[i + 3], di = -re[i + 3];
            re[i + 1] = cr + dr;
            im[i + 1] = ci + di;
            re[i + 3] = cr - dr;
            im[i + 3] = ci - di;
        }
    // Two radix-2 stages (halves h and 2h) at a time, fused in registers: the same
    // arithmetic as two passes with half the memory traffic.
    int h = 4;
    for (; 2 * h < m; h *= 4)
    {
        if (h >= 8)
            radix4Pass<8> (re, im, m, h, stageCos.data(), stageSin.data());
        else
            radix4Pass<4> (re, im, m, h, stageCos.data(), stageSin.data());
    }
    for (; h < m; h *= 2)
    {
        const float* __restrict wr = stageCos.data() + (h - 1);
        const float* __restrict wi = stageSin.data() + (h - 1);
        for (int base = 0; base < m; base += 2 * h)
        {
            float* __restrict ar = re + base;
            float* __restrict ai = im + base;
            float* __restrict br = re + base + h;
            float* __restrict bi = im + base + h;
            for (int j = 0; j < h; ++j)
            {
                const float tr = wr[j] * br[j] - wi[j] * bi[j];
                const float ti = wr[j] * bi[j] + wi[j] * br[j];
                const float xr = ar[j], xi = ai[j];
                br[j] = xr - tr;
                bi[j] = xi - ti;
                ar[j] = xr + tr;
                ai[j] = xi + ti;
            }
        }
    }
}

void RealFft::forward (const float* in, float* out) noexcept
{
    if (n == 0)
        return;
    const int m = half;
    std::memcpy (input.data(), in, sizeof (float) * static_cast<std::size_t> (n));
    if (fftwForward != nullptr)
    {
        fftwf_execute (static_cast<fftwf_plan> (fftwForward));
        const float* __restrict z = interleaved.data();
        float* __restrict outRe = out;
        float* __restrict outIm = out + m;
        for (int k = 0; k < m; ++k)
        {
            outRe[k] = z[2 * k];
            outIm[k] = z[2 * k + 1];
        }
        out[m] = z[2 * m]; // the Nyquist bin where bin 0's zero imaginary part would be
        return;
    }
    float* __restrict re = work.data();
    float* __restrict im = work.data() + m;
    const float* __restrict x = input.data();
    const std::int32_t* __restrict rev = bitReverse.data();
    // Bit reversal is an involution, so the permutation can be read as a gather.
    for (int i = 0; i < m; ++i)
    {
        re[i] = x[2 * rev[i]];
        im[i] = x[2 * rev[i] + 1];
    }
    complexForward (re, im);

    // Z[m - k] in increasing k, so that the combining loop runs over contiguous arrays.
    float* __restrict mirRe = output.data();
    float* __restrict mirIm = output.data() + m;
    for (int k = 1; k < m; ++k)
    {
        mirRe[k] = re[m - k];
        mirIm[k] = im[m - k];
    }
    float* outRe = out;
    float* outIm = out + m;
    const float zr0 = re[0], zi0 = im[0];
    overBins (m, re, im, mirRe, mirIm, postCos.data(), postSin.data(), outRe, outIm,
              [] (auto a, auto b, auto c, auto d, auto e, auto f, auto& x, auto& y) { splitBins (a, b, c, d, e, f, x, y); });
    outRe[0] = zr0 + zi0;
    outIm[0] = zr0 - zi0;
}

void RealFft::inverse (const float* in, float* out) noexcept
{
    if (n == 0)
        return;
    const int m = half;
    if (fftwInverse != nullptr)
    {
        float* __restrict z = interleaved.data();
        const float* __restrict inRe = in;
        const float* __restrict inIm = in + m;
        for (int k = 0; k < m; ++k)
        {
            z[2 * k] = inRe[k];
            z[2 * k + 1] = inIm[k];
        }
        z[1] = 0.0f;
        z[2 * m] = in[m];
        z[2 * m + 1] = 0.0f;
        fftwf_execute (static_cast<fftwf_plan> (fftwInverse));
        const float scale = 1.0f / static_cast<float> (n);
        const float* __restrict y = output.data();
        for (int i = 0; i < n; ++i)
            out[i] = y[i] * scale;
        return;
    }
    const float* __restrict xRe = in;
    const float* __restrict xIm = in + m;
    // Z'[k] = (X[k] + conj X[M-k]) + i W^-k (X[k] - conj X[M-k]), built in natural order
    // in `output`, then gathered into bit-reversed order in `work`.
    float* __restrict zRe = output.data();
    float* __restrict zIm = output.data() + m;
    float* mirRe = work.data();
    float* mirIm = work.data() + m;
    for (int k = 1; k < m; ++k)
    {
        mirRe[k] = xRe[m - k];
        mirIm[k] = xIm[m - k];
    }
    zRe[0] = xRe[0] + xIm[0];
    zIm[0] = xRe[0] - xIm[0];
    overBins (m, xRe, xIm, mirRe, mirIm, postCos.data(), postSin.data(), zRe, zIm,
              [] (auto a, auto b, auto c, auto d, auto e, auto f, auto& x, auto& y) { mergeBins (a, b, c, d, e, f, x, y); });
    float* __restrict re = work.data();
    float* __restrict im = work.data() + m;
    const std::int32_t* __restrict rev = bitReverse.data();
    for (int i = 0; i < m; ++i)
    {
        re[i] = zRe[rev[i]];
        im[i] = zIm[rev[i]];
    }
    // The inverse is the forward transform with real and imaginary parts swapped.
    complexForward (im, re);
    const float scale = 1.0f / static_cast<float> (n);
    for (int i = 0; i < m; ++i)
    {
        out[2 * i] = scale * re[i];
        out[2 * i + 1] = scale * im[i];
    }
}

void RealFft::multiplyAccumulate (const float* a, const float* b, float* acc) const noexcept
{
    if (n == 0)
        return;
    const int m = half;
    const float* __restrict ar = a;
    const float* __restrict ai = a + m;
    const float* __restrict br = b;
    const float* __restrict bi = b + m;
    float* __restrict cr = acc;
    float* __restrict ci = acc + m;
    // Bin 0's slots carry two real bins (DC and Nyquist): handled apart from the loop.
    const float dc = cr[0] + ar[0] * br[0], nyquist = ci[0] + ai[0] * bi[0];
    int k = 0;
#if defined(__FMA__) && defined(__AVX__)
    // Fused: four multiply-adds a bin instead of four products and four sums.
    for (; k + 8 <= m; k += 8)
    {
        const __m256 xr = _mm256_loadu_ps (ar + k), xi = _mm256_loadu_ps (ai + k);
        const __m256 yr = _mm256_loadu_ps (br + k), yi = _mm256_loadu_ps (bi + k);
        const __m256 re = _mm256_fnmadd_ps (xi, yi, _mm256_fmadd_ps (xr, yr, _mm256_loadu_ps (cr + k)));
        const __m256 im = _mm256_fmadd_ps (xi, yr, _mm256_fmadd_ps (xr, yi, _mm256_loadu_ps (ci + k)));
        _mm256_storeu_ps (cr + k, re);
        _mm256_storeu_ps (ci + k, im);
    }
#endif
    for (; k < m; ++k)
    {
        cr[k] += ar[k] * br[k] - ai[k] * bi[k];
        ci[k] += ar[k] * bi[k] + ai[k] * br[k];
    }
    cr[0] = dc;
    ci[0] = nyquist;
}
} // namespace dsp
