#include "dsp/RealFft.h"

#include <cmath>
#include <cstring>

// Layout of a spectrum of size N (M = N / 2): floats [0, M) hold the real parts of bins
// 0..M-1, floats [M, N) their imaginary parts, except that float M holds the real
// Nyquist bin (bin 0's imaginary part is always zero). Split arrays keep every loop
// over bins contiguous.
namespace dsp
{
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
    return true;
}

void RealFft::release() noexcept
{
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
    for (int h = 4; h < m; h *= 2)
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
    float* re = work.data();
    float* im = work.data() + m;
    const float* x = input.data();
    for (int i = 0; i < m; ++i)
    {
        const int r = bitReverse[static_cast<std::size_t> (i)];
        re[r] = x[2 * i];
        im[r] = x[2 * i + 1];
    }
    complexForward (re, im);

    float* outRe = out;
    float* outIm = out + m;
    const float zr0 = re[0], zi0 = im[0];
    for (int k = 1; k < m; ++k)
    {
        const float ar = re[k], ai = im[k], br = re[m - k], bi = -im[m - k];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float orr = 0.5f * (ai - bi), oi = -0.5f * (ar - br);
        const float c = postCos[static_cast<std::size_t> (k)], s = -postSin[static_cast<std::size_t> (k)];
        outRe[k] = er + (c * orr - s * oi);
        outIm[k] = ei + (c * oi + s * orr);
    }
    outRe[0] = zr0 + zi0;
    outIm[0] = zr0 - zi0;
}

void RealFft::inverse (const float* in, float* out) noexcept
{
    if (n == 0)
        return;
    const int m = half;
    const float* xRe = in;
    const float* xIm = in + m;
    float* re = work.data();
    float* im = work.data() + m;
    {
        const float x0 = xRe[0], xm = xIm[0];
        re[0] = x0 + xm;
        im[0] = x0 - xm;
    }
    for (int k = 1; k < m; ++k)
    {
        // Z'[k] = (X[k] + conj X[M-k]) + i W^-k (X[k] - conj X[M-k])
        const float ar = xRe[k], ai = xIm[k], br = xRe[m - k], bi = -xIm[m - k];
        const float sr = ar + br, si = ai + bi;
        const float dr = ar - br, di = ai - bi;
        const float c = postCos[static_cast<std::size_t> (k)], s = postSin[static_cast<std::size_t> (k)];
        const float tr = c * dr - s * di, ti = c * di + s * dr; // W^-k * D
        const int r = bitReverse[static_cast<std::size_t> (k)];
        re[r] = sr - ti;
        im[r] = si + tr;
    }
    // The inverse is the forward transform with real and imaginary parts swapped.
    complexForward (im, re);
    const float scale = 1.0f / static_cast<float> (n);
    for (int i = 0; i < m; ++i)
    {
        output[static_cast<std::size_t> (2 * i)] = re[i];
        output[static_cast<std::size_t> (2 * i + 1)] = im[i];
    }
    for (int i = 0; i < n; ++i)
        out[i] = scale * output[static_cast<std::size_t> (i)];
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
    for (int k = 0; k < m; ++k)
    {
        cr[k] += ar[k] * br[k] - ai[k] * bi[k];
        ci[k] += ar[k] * bi[k] + ai[k] * br[k];
    }
    cr[0] = dc;
    ci[0] = nyquist;
}
} // namespace dsp
