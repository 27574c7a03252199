/*
 * Plays one cabinet IR through a convolver and keeps that convolver in a sound state while IRs,
 * settings and the on/off switch change. The loading side keeps the decoded IR, and rebuild
 * derives the played one from it and hands it over. The audio side calls process while the stage
 * is on and drainWhileOff while it is off. The two sides meet in the convolver and in two atomics:
 * irChanged announces an IR the convolver has taken, and irSeconds gives the length used for
 * muting. prepare drops the IR, so a load has to follow it.
 */
#include "cabir/CabIrStage.h"

#include "cabir/IrFile.h"
#include "dsp/ChannelPointers.h"
#include "dsp/Resampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>

namespace cabir
{
namespace
{

bool isWhole(double v) { return std::floor(v) == v; }

// Zeros laid before the IR when resampling; a multiple of the input period of the two rates,
// so that the lead-in maps to a whole number of output samples.
int leadInPad(double irRate, double sessionRate)
{
    // The upper limit also catches positive infinity, which passes isWhole, before the casts
    // below.
    if (! isWhole(irRate) || ! isWhole(sessionRate) || sessionRate > 16000000.0 || irRate > 16000000.0)
        return 64;
    const auto a = (long long) irRate, b = (long long) sessionRate;
    const long long t = a / std::gcd(a, b);
    if (t > 65536)
        return 64;
    // Rounds 64 up to a multiple of t. From 44100 to 48000 the gcd is 300 and t is 147, so the pad
    // is 147 input samples, exactly 160 output samples.
    return int((64 + t - 1) / t * t);
}

} // namespace

bool CabIrStage::prepare(double rate, int maxBlock, int ch)
{
    channels = std::clamp(ch, 1, 2);
    prepared = convolver.prepare(rate, maxBlock, channels, maxIrSeconds);
    // At least one sample, so that takeWaitingIrNow never works with an empty chunk.
    const auto scratch = size_t(std::max(maxBlock, 1));
    scratchA.assign(scratch, 0.0f);
    scratchB.assign(scratch, 0.0f);
    sampleRate = rate > 0.0 ? rate : 48000.0;
    drainCountdown = muteCountdown = 0;
    idle = true;
    irChanged.store(false);
    rawIr.clear();
    resampledIr.clear();
    playedIr.clear();
    irSeconds.store(0.0f);
    return prepared;
}

void CabIrStage::clear(float* const* data, int count, int n) noexcept
{
    for (int c = 0; c < count; ++c)
        std::fill_n(data[c], n, 0.0f);
}

void CabIrStage::clearState() noexcept
{
    if (prepared)
        convolver.clearState();
}

void CabIrStage::takeWaitingIrNow() noexcept
{
    if (! prepared || scratchA.empty())
        return;
    const auto& engine = convolver.getEngine();
    const int chunk = int(std::min<size_t>(scratchA.size(), 1024));
    // Silence drives the swap forward until the engine reports state 0; the guard ends the loop
    // after 65536 rounds if it never does.
    for (int guard = 0; guard < 1 << 16 && engine.getSwapState() != 0; ++guard)
        feedSilence(chunk);
    convolver.clearState();
}

void CabIrStage::feedSilence(int n) noexcept
{
    if (! prepared || n > int(scratchA.size()))
        return;
    // Refilled on each call because the convolver works in place and leaves its output in these
    // buffers, where it is discarded.
    std::fill_n(scratchA.data(), n, 0.0f);
    std::fill_n(scratchB.data(), n, 0.0f);
    float* io[2] = { scratchA.data(), scratchB.data() };
    convolver.process(io, channels, n);
}

bool CabIrStage::process(float* const* data, int numChannels, int n, bool enabled) noexcept
{
    if (numChannels < 0 || n < 0 || ! dsp::channelsPresent(data, std::min(numChannels, channels)))
        return false;
    if (! enabled || n == 0 || numChannels == 0)
        return true;
    const juce::ScopedNoDenormals noDenormals;
    const int c = std::min(numChannels, channels);
    drainCountdown = 0;
    // Still muting after a non-finite output: the convolver gets silence to flush its history
    // while the caller hears silence.
    if (muteCountdown >= 1)
    {
        feedSilence(n);
        muteCountdown -= n;
        clear(data, c, n);
        return true;
    }
    for (int ch = 0; ch < c; ++ch)
        for (int i = 0; i < n; ++i)
        {
            uint32_t bits;
            std::memcpy(&bits, &data[ch][i], sizeof bits);
            // All exponent bits set means infinity or NaN. Such a sample becomes 0 here, before it
            // can enter the convolver's history and spoil later blocks.
            if ((bits & 0x7f800000u) == 0x7f800000u)
                data[ch][i] = 0.0f;
        }
    idle = false;

    // With one channel given to a two-channel convolver, scratchA serves as a silent second
    // channel, which works only if the block fits into it.
    float* io[2] = { data[0], c >= 2 ? data[1] : scratchA.data() };
    bool convolved = false;
    if (c >= channels || n <= int(scratchA.size()))
    {
        if (c < channels)
            std::fill_n(scratchA.data(), n, 0.0f);
        convolved = prepared && convolver.process(io, channels, n);
    }
    if (! convolved)
    {
        // A convolver that cannot run yields silence, not the dry signal. The result is still
        // true, since false is kept for bad arguments.
        clear(data, c, n);
        return true;
    }
    float sum = 0.0f;
    for (int ch = 0; ch < c; ++ch)
        for (int i = 0; i < n; ++i)
            sum += data[ch][i] - data[ch][i];
    if (! std::isfinite(sum))
    {
        const double irSamples = std::round(double(getIrSeconds()) * sampleRate);
        // Long enough for the bad values to leave the IR's history: with 512 scratch samples and a
        // 0.5 s IR at 48 kHz, 512 + 1 + 24000 = 24513 samples.
        muteCountdown = int32_t(std::min<double>(INT_MAX, double(scratchA.size()) + 1.0 + irSamples));
        clear(data, c, n);
    }
    return true;
}

int32_t CabIrStage::tailLength() const noexcept
{
    const auto& engine = convolver.getEngine();
    long long work = engine.getConfiguredFade();
    if (const int k = engine.getTailStage(); k >= 0)
    {
        const auto& plan = engine.getStage(k);
        if (dsp::PartitionedConvolver::spreadsTail(plan.partitions, plan.blockSize, engine.isMono() ? 1 : 2))
            work += plan.blockSize;
    }
    const long long total = (long long) scratchA.size() + 1 + std::min<long long>(work, INT_MAX);
    return int32_t(std::min<long long>(total, INT_MAX));
}

void CabIrStage::drainWhileOff(int n) noexcept
{
    if (n <= 0)
        return;
    // Reading and resetting in one step makes each announced IR count once.
    const bool changed = irChanged.exchange(false);
    if (idle)
    {
        if (! changed)
            return;
        idle = false;
        drainCountdown = tailLength();
    }
    else if (drainCountdown <= 0)
    {
        // First block after the stage was on: the drain covers the longest IR allowed, at 48 kHz
        // 240000 + 4097 = 244097 samples.
        drainCountdown = int32_t(std::ceil(sampleRate * maxIrSeconds)) + 4097;
    }
    else if (changed)
    {
        // A new IR during a drain can lengthen it but never shorten it.
        drainCountdown = std::max(drainCountdown, tailLength());
    }
    feedSilence(n);
    drainCountdown -= n;
    if (drainCountdown <= 0)
        idle = true;
}

juce::Result CabIrStage::loadFromMemory(const void* data, size_t size)
{
    DecodedIr decoded;
    // Decoded into a local before the lock is taken, so a failure leaves the current IR as it was.
    if (auto r = decodeIr(data, size, decoded); r.failed())
        return r;
    const std::lock_guard<std::mutex> lock(loadMutex);
    rawIr = std::move(decoded.samples);
    irRate = decoded.sampleRate;
    resampledIr.clear();
    rebuild();
    return juce::Result::ok();
}

void CabIrStage::loadSilence()
{
    const std::lock_guard<std::mutex> lock(loadMutex);
    // One zero sample instead of an empty IR, because rebuild returns early on empty and the
    // previous IR would keep playing.
    rawIr.assign(1, 0.0f);
    irRate = 48000.0;
    resampledIr.clear();
    rebuild();
}

bool CabIrStage::applySettings(const IrSettings& next)
{
    if (next.sameAs(settings))
        return false;
    settings = next;
    // Without an IR the settings are only stored; the next load applies them through rebuild.
    if (! rawIr.empty())
        rebuild();
    return true;
}

bool CabIrStage::retryPendingSwap()
{
    if (! convolver.hasPending())
        return true;
    if (! convolver.applyPending())
        return false;
    irChanged.store(true);
    return true;
}

std::vector<float> resampleIr(const std::vector<float>& ir, double irRate, double sessionRate)
{
    const size_t n = ir.size();
    const int pad = leadInPad(irRate, sessionRate);
    std::vector<float> laid(size_t(pad) + n + 64, 0.0f);
    std::copy(ir.begin(), ir.end(), laid.begin() + pad);
    const auto out = dsp::resampleWindowedSinc(laid.data(), int(laid.size()), irRate, sessionRate, { 32, 8.0, 0.95 });
    const double ratio = sessionRate / irRate;
    const auto count = size_t(std::max(1LL, std::llround(ratio * double(n))));
    const auto start = size_t(std::llround(double(pad) * ratio));
    // Convolution sums over the samples, so a denser IR would play louder. From 48 to 96 kHz there
    // are twice as many samples, and each is halved.
    const auto scale = float(irRate / sessionRate);
    std::vector<float> result(count, 0.0f);
    for (size_t i = 0; i < count && start + i < out.size(); ++i)
        result[i] = out[start + i] * scale;
    return result;
}

void CabIrStage::rebuild()
{
    if (rawIr.empty())
        return;
    std::vector<float> ir = rawIr;
    conditionIr(ir, irRate, settings);
    // Measured at the IR's own rate, before resampling, so the gain does not depend on the session
    // rate.
    const float gain = loudnessGain(ir, irRate, loudnessMode);
    irSeconds.store(float(double(ir.size()) / std::max(irRate, 1.0)));

    if (std::abs(sampleRate - irRate) > 1e-6 * std::max(sampleRate, irRate))
    {
        // The cache holds the unconditioned IR, so a settings change needs no new resampling.
        // Whatever changes rawIr or sampleRate has to clear it, as the loaders and prepare do.
        if (resampledIr.empty())
            resampledIr = resampleIr(rawIr, irRate, sampleRate);
        ir = resampledIr;
        conditionIr(ir, sampleRate, settings);
    }
    for (float& x : ir)
        x *= gain;

    // Cuts both ends below 1e-4 (-80 dB) after the gain, and with the head its delay: 0, 0.00005,
    // 0.5, 0.2, 0.00001 becomes 0.5, 0.2. Quiet samples in between stay, and an IR with nothing
    // loud becomes one zero.
    const auto loud = [](float x) { return std::abs(x) >= 1e-4f; };
    const auto first = std::find_if(ir.begin(), ir.end(), loud);
    if (first == ir.end())
        playedIr.assign(1, 0.0f);
    else
        playedIr.assign(first, std::find_if(ir.rbegin(), ir.rend(), loud).base());

    const float* channel[1] = { playedIr.data() };
    convolver.setImpulse(channel, 1, int(playedIr.size()), sampleRate);
    // If the convolver could not take the IR yet, retryPendingSwap sets the flag once it does.
    if (! convolver.hasPending())
        irChanged.store(true);
}

} // namespace cabir
