#pragma once

#include <vector>

namespace corvanel::neural
{
// Streaming windowed-sinc rate converter: 64 taps, 512 fractional rows (linearly interpolated),
// Kaiser window. Delays the signal by 32 input samples. setup() allocates; push/pull do not.
class RateResampler
{
public:
    void setup(double inRate, double outRate, int capacity);
    // Appends input; when it does not fit, the oldest samples are dropped.
    void push(const float* input, int count);
    // Produces up to maxOutputs samples from what has been pushed; returns how many.
    int pull(float* output, int maxOutputs);
    // Back to the state after setup: 64 samples of silence, nothing pending.
    void settle();

    bool ready() const { return ready_; }
    bool bypass() const { return bypass_; }
    int historyCount() const { return count_; }
    double step() const { return step_; }

    static constexpr int kTaps = 64;
    static constexpr int kRows = 512;

private:
    double step_ = 1.0;
    double position_ = 32.0;
    std::vector<float> history_;
    int count_ = 0;
    bool ready_ = false;
    std::vector<float> kernel_; // (kRows + 1) rows of kTaps
    bool bypass_ = false;
    int capacity_ = 0;
};
} // namespace corvanel::neural
