#include "dsp/IrConvolver.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Our cabinet convolver against the framework's, on the same stereo IR and the same noise:
// 20 s of audio per iteration, block by block. Counters: mean ns per sample (per channel),
// the 99th-percentile block and the worst block in microseconds.
namespace
{
constexpr double rate = 48000.0;
constexpr double seconds = 20.0;

std::vector<float> decayingNoise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> d (0.0f, 1.0f);
    std::vector<float> h ((size_t) n);
    for (int i = 0; i < n; ++i)
        h[(size_t) i] = d (rng) * std::exp (-4.0f * (float) i / (float) n) * 0.01f;
    return h;
}

// Runs process (block) over 20 s of stereo noise and reports the block times.
template <typename Process>
void runTwentySeconds (benchmark::State& state, int block, Process&& process)
{
    const int blocks = (int) (seconds * rate / block);
    std::vector<float> left ((size_t) block), right ((size_t) block);
    std::mt19937 rng (2);
    std::uniform_real_distribution<float> amp (-0.5f, 0.5f);
    std::vector<double> times ((size_t) blocks);
    std::vector<double> all;
    double total = 0.0;
    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                left[(size_t) i] = amp (rng);
                right[(size_t) i] = amp (rng);
            }
            const auto t0 = std::chrono::steady_clock::now();
            process (left.data(), right.data());
            times[(size_t) b] = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count();
            benchmark::ClobberMemory();
        }
        for (double t : times)
            total += t;
        all.insert (all.end(), times.begin(), times.end());
    }
    std::sort (all.begin(), all.end());
    const double samples = (double) all.size() * block;
    state.counters["ns_per_sample"] = samples > 0 ? total * 1000.0 / samples : 0.0;
    state.counters["p99_us"] = all.empty() ? 0.0 : all[(size_t) ((double) (all.size() - 1) * 0.99)];
    state.counters["worst_us"] = all.empty() ? 0.0 : all.back();
}

// Args: IR taps, block size.
void BM_Convolver (benchmark::State& state)
{
    const int taps = (int) state.range (0), block = (int) state.range (1);
    dsp::IrConvolver conv;
    conv.prepare (rate, block, 2, taps / rate);
    const auto l = decayingNoise (taps, 1), r = decayingNoise (taps, 3);
    const float* irs[] = { l.data(), r.data() };
    conv.setImpulse (irs, 2, taps, rate);
    std::vector<float> a ((size_t) block), b ((size_t) block);
    float* io[2] = { a.data(), b.data() };
    // Past the first crossfade, so that steady processing is measured.
    for (int i = 0; i < (int) rate / block + 1; ++i)
        conv.process (io, 2, block);
    runTwentySeconds (state, block, [&] (float* left, float* right) {
        float* ch[2] = { left, right };
        conv.process (ch, 2, block);
    });
}
BENCHMARK (BM_Convolver)->Args ({ 96000, 32 })->Args ({ 96000, 64 })->Args ({ 96000, 256 })->Args ({ 48000, 64 })->Unit (benchmark::kMillisecond);

// Args: IR taps, block size, head size of the non-uniform mode (0: the default uniform
// zero-latency mode).
void BM_JuceConvolution (benchmark::State& state)
{
    const int taps = (int) state.range (0), block = (int) state.range (1), head = (int) state.range (2);
    std::unique_ptr<juce::dsp::Convolution> conv =
        head > 0 ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { head })
                 : std::make_unique<juce::dsp::Convolution>();
    conv->prepare ({ rate, (juce::uint32) block, 2 });
    juce::AudioBuffer<float> ir (2, taps);
    const auto l = decayingNoise (taps, 1), r = decayingNoise (taps, 3);
    ir.copyFrom (0, 0, l.data(), taps);
    ir.copyFrom (1, 0, r.data(), taps);
    conv->loadImpulseResponse (std::move (ir), rate, juce::dsp::Convolution::Stereo::yes,
                               juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    juce::AudioBuffer<float> buffer (2, block);
    // The framework swaps the IR in on a background thread: play until it is in and faded.
    for (int round = 0; round < 20000 && conv->getCurrentIRSize() < taps; ++round)
    {
        buffer.clear();
        juce::dsp::AudioBlock<float> audio (buffer);
        conv->process (juce::dsp::ProcessContextReplacing<float> (audio));
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    if (conv->getCurrentIRSize() < taps)
        state.SkipWithError ("the framework did not take the IR");
    for (int i = 0; i < (int) rate / block + 1; ++i)
    {
        juce::dsp::AudioBlock<float> audio (buffer);
        conv->process (juce::dsp::ProcessContextReplacing<float> (audio));
    }
    runTwentySeconds (state, block, [&] (float* left, float* right) {
        float* ch[2] = { left, right };
        juce::dsp::AudioBlock<float> audio (ch, 2, (size_t) block);
        conv->process (juce::dsp::ProcessContextReplacing<float> (audio));
    });
#if QV_JUCE_OVER_FFTW
    const std::string fft = " over FFTW";
#else
    const std::string fft = " over its own FFT";
#endif
    state.SetLabel ((head > 0 ? "non-uniform head " + std::to_string (head) : "default") + fft);
}
BENCHMARK (BM_JuceConvolution)
    ->ArgsProduct ({ { 96000 }, { 32, 64, 256 }, { 0, 256, 1024, 4096, 16384 } })
    ->ArgsProduct ({ { 48000 }, { 64 }, { 0, 256, 1024, 4096 } }) // the chain's cabinet: 1 s, block 64
    ->Unit (benchmark::kMillisecond);
} // namespace
