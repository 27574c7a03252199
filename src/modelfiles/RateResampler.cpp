/*
 * Converts a stream of samples from one rate to another. setup fixes the ratio and fills the
 * kernel table, then push appends input to history_ and pull reads it at position_, a fractional
 * index that moves on by step_ per output. Both share count_ and position_, so code that shifts
 * the buffer must shift the two together. Until setup has run, push and pull do nothing.
 */
#include "modelfiles/RateResampler.h"

#include "dsp/Resampler.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvanel::neural
{
void RateResampler::setup(double a, double b, int capacity)
{
    if (!(std::isfinite(a) && a > 0.0 && std::isfinite(b) && b > 0.0))
        a = b = 1.0;
    // Input samples per output sample: 44100 to 48000 gives 0.91875.
    step_ = a / b;
    if (!std::isfinite(step_) || step_ <= 0.0 || step_ > 1e6 || step_ < 1e-6)
        step_ = 1.0;
    bypass_ = a == b;
    // Leaves room for the 72 extra samples below, since push holds the buffer size in an int.
    capacity_ = std::clamp(capacity, 0, 2147483575);
    history_.assign(static_cast<size_t>(capacity_) + 72, 0.0f);
    position_ = 32.0;
    kernel_.clear();
    if (!bypass_)
    {
        kernel_.assign(static_cast<size_t>(kRows + 1) * kTaps, 0.0f);
        const double pi = 3.14159265358979323846;
        // When the rate falls the cutoff falls with it, or content above the new limit would fold
        // back: 96000 to 48000 gives 0.495.
        const double cutoff = std::min(b / a, 1.0) * 0.99;
        const double i0Beta = dsp::besselI0(8.6);
        for (int i = 0; i <= kRows; ++i)
        {
            double row[kTaps];
            double sum = 0.0;
            for (int j = 0; j < kTaps; ++j)
            {
                const double t = j - 31 - double(i) / kRows;
                const double x = pi * cutoff * t;
                const double sinc = std::fabs(t) < 1e-12 ? cutoff : cutoff * std::sin(x) / x;
                row[j] = sinc * dsp::kaiserWindow(t, 32.0, 8.6, i0Beta);
                sum += row[j];
            }
            // Dividing by the sum gives a constant signal a gain of 1 at every fractional
            // position.
            for (int j = 0; j < kTaps; ++j)
                kernel_[static_cast<size_t>(i) * kTaps + j] = static_cast<float>(sum != 0.0 ? row[j] / sum : row[j]);
        }
    }
    ready_ = true;
    count_ = 64;
}

void RateResampler::settle()
{
    if (!ready_ || count_ < 64)
        return;
    count_ = 64;
    std::fill(history_.begin(), history_.begin() + 64, 0.0f);
    position_ = 32.0;
}

void RateResampler::push(const float* input, int n)
{
    if (!ready_ || n <= 0)
        return;
    if (n > capacity_)
    {
        input += n - capacity_;
        n = capacity_;
        count_ = 0;
        position_ = 31.0;
    }
    const int size = static_cast<int>(history_.size());
    const long overflow = static_cast<long>(count_) + n - size;
    if (overflow > 0)
    {
        const int drop = static_cast<int>(std::min<long>(count_, overflow));
        std::memmove(history_.data(), history_.data() + drop, sizeof(float) * static_cast<size_t>(count_ - drop));
        count_ -= drop;
        // position_ moves with the samples; the floor of 31 keeps enough of them before it for the
        // filter.
        position_ = std::max(position_ - drop, 31.0);
    }
    std::memcpy(history_.data() + count_, input, sizeof(float) * static_cast<size_t>(n));
    count_ += n;
}

int RateResampler::pull(float* output, int maxOutputs)
{
    if (!ready_)
        return 0;
    int produced = 0;
    const float* h = history_.data();
    while (produced < maxOutputs)
    {
        const double floorPos = std::floor(position_);
        const long p = static_cast<long>(floorPos);
        // The filter reads h[p - 31] to h[p + 32], so both ends must lie within the stored
        // samples.
        if (p < 31 || p >= static_cast<long>(count_) - 32)
            break;
        if (bypass_)
            output[produced] = h[p];
        else
        {
            // Position 31.3 gives f = 153.6: row 153 blended 0.6 of the way to row 154.
            const double f = (position_ - floorPos) * kRows;
            const int k = std::clamp(static_cast<int>(f), 0, kRows - 1);
            const float frac = static_cast<float>(f - k);
            const float* lo = kernel_.data() + static_cast<size_t>(k) * kTaps;
            const float* hi = lo + kTaps;
            // Eigen's reduction is vectorised (a plain loop would keep the scalar summation order).
            using Taps = Eigen::Map<const Eigen::Array<float, kTaps, 1>>;
            const Taps x(h + (p - 31)), a(lo), b(hi);
            output[produced] = (x * (a + (b - a) * frac)).sum();
        }
        ++produced;
        position_ += step_;
    }
    // Keeps 31 samples before position_. A large step can put position_ beyond count_; the min
    // then leaves the rest of the skip for later input.
    const long consumed = std::min<long>(count_, static_cast<long>(std::floor(position_)) - 31);
    if (consumed > 0)
    {
        std::memmove(history_.data(), history_.data() + consumed, sizeof(float) * static_cast<size_t>(count_ - consumed));
        count_ -= static_cast<int>(consumed);
        position_ -= static_cast<double>(consumed);
    }
    return produced;
}
} // namespace corvanel::neural
