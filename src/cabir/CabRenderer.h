#pragma once

// Frequency-domain rendering of one cabinet record at one microphone position
// into a mono impulse response. Runs on worker threads, never on the audio thread.

#include "cabir/ResolvedCab.h"

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

namespace cabir::synth
{

// Longest FFT a render may grow to for a room tail (about 43 s at 48 kHz).
constexpr size_t maxRenderLength = size_t (1) << 21;

// Runs fn(k) for k = 1..binCount: the calling thread takes the first chunk, one
// async task each of the others; tasks == 0 picks hardware concurrency up to 4.
// Each bin is computed by exactly one call, so the result cannot depend on the split.
template <typename Fn>
void forEachBin (size_t binCount, Fn&& fn, size_t tasks = 0)
{
    if (tasks == 0)
        tasks = std::clamp<size_t> (std::thread::hardware_concurrency(), 1, 4);
    const size_t chunk = (binCount + tasks - 1) / std::max<size_t> (tasks, 1);
    if (chunk == 0)
        return;

    auto runRange = [&fn] (size_t first, size_t last)
    {
        for (size_t k = first; k <= last; ++k)
            fn (k);
    };

    std::vector<std::future<void>> others;
    for (size_t i = 1; i < tasks && i * chunk + 1 <= binCount; ++i)
        others.push_back (std::async (std::launch::async, runRange, i * chunk + 1, std::min (i * chunk + chunk, binCount)));

    std::exception_ptr failure;
    try
    {
        runRange (1, std::min (chunk, binCount));
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    for (auto& f : others)
    {
        try
        {
            f.get();
        }
        catch (...)
        {
            if (! failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception (failure);
}

// Renders the record with an FFT of `length` bins (a power of two); returns
// min(round(sample_rate * length_ms / 1000), N) samples, or `length` zeros for a
// cabinet without drivers. The same record gives the same samples bit for bit
// whatever the task count. A record whose response is not finite renders silence.
std::vector<double> render (const ResolvedCab& cab, size_t length, size_t tasks = 0);

// Earliest arrival (seconds) from any cone point of any driver at the live
// microphone; 0 without drivers.
double arrivalTime (const ResolvedCab& cab);

} // namespace cabir::synth
