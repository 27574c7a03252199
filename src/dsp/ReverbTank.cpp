#include "dsp/ReverbTank.h"

#include <algorithm>
#include <cmath>

namespace dsp
{
namespace
{
constexpr float storeFloor = 1.0e-15f;

inline float flushTiny (float v) noexcept
{
    return std::fabs (v) < storeFloor ? 0.0f : v;
}

void resizeAndClear (std::vector<float>& buffer, std::int64_t& index, int length)
{
    if (static_cast<int> (buffer.size()) != length)
    {
        buffer.resize (static_cast<std::size_t> (length));
        index = 0;
    }
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    index = 0;
}
} // namespace

float ReverbTank::DampedComb::tick (float x, float damp, float fb) noexcept
{
    const float out = buffer[static_cast<std::size_t> (index)];
    last = flushTiny (out * (1.0f - damp) + last * damp);
    buffer[static_cast<std::size_t> (index)] = flushTiny (last * fb + x);
    if (++index >= static_cast<std::int64_t> (buffer.size()))
        index = 0;
    return out;
}

float ReverbTank::DiffusionAllpass::tick (float x) noexcept
{
    const float b = buffer[static_cast<std::size_t> (index)];
    buffer[static_cast<std::size_t> (index)] = flushTiny (b * 0.5f + x);
    if (++index >= static_cast<std::int64_t> (buffer.size()))
        index = 0;
    return b - x;
}

int ReverbTank::lineLength (double rate, int tuning) noexcept
{
    const auto r = static_cast<std::int64_t> (rate);
    return static_cast<int> (std::max<std::int64_t> (1, r * tuning / 44100));
}

ReverbTank::ReverbTank()
{
    setSettings (Settings {});
    resetSmoothing (44100.0);
}

bool ReverbTank::setSampleRate (double rate)
{
    ready = false;
    if (! (rate >= 1000.0 && rate <= 768000.0))
        return false;

    for (int ch = 0; ch < 2; ++ch)
    {
        const int spread = ch == 0 ? 0 : stereoSpread;
        for (int i = 0; i < numCombs; ++i)
        {
            auto& c = combs[(std::size_t) ch][(std::size_t) i];
            resizeAndClear (c.buffer, c.index, lineLength (rate, combTunings[(std::size_t) i] + spread));
            c.last = 0.0f;
        }
        for (int i = 0; i < numAllpasses; ++i)
        {
            auto& a = allpasses[(std::size_t) ch][(std::size_t) i];
            resizeAndClear (a.buffer, a.index, lineLength (rate, allpassTunings[(std::size_t) i] + spread));
        }
    }

    resetSmoothing (rate);
    ready = true;
    return true;
}

void ReverbTank::resetSmoothing (double rate) noexcept
{
    sampleRate = rate;
    const int steps = static_cast<int> (std::floor (0.01 * rate));
    forEachSmoother ([steps] (LinearSmoother& s) { s.reset (steps); });
}

void ReverbTank::clearChannel (int channel) noexcept
{
    if (channel != 0 && channel != 1)
        return;
    for (auto& c : combs[(std::size_t) channel])
    {
        std::fill (c.buffer.begin(), c.buffer.end(), 0.0f);
        c.last = 0.0f;
        c.index = 0;
    }
    for (auto& a : allpasses[(std::size_t) channel])
    {
        std::fill (a.buffer.begin(), a.buffer.end(), 0.0f);
        a.index = 0;
    }
}

void ReverbTank::setSettings (const Settings& s) noexcept
{
    const float wet = s.wetLevel * 3.0f;
    dryGain.setTarget (s.dryLevel * 2.0f);
    wetGain1.setTarget (0.5f * wet * (1.0f + s.width));
    wetGain2.setTarget (0.5f * wet * (1.0f - s.width));
    if (s.freezeMode >= 0.5f)
    {
        inputGain = 0.0f;
        damping.setTarget (0.0f);
        feedback.setTarget (1.0f);
    }
    else
    {
        inputGain = 0.015f;
        damping.setTarget (s.damping * 0.4f);
        feedback.setTarget (s.roomSize * 0.28f + 0.7f);
    }
}

void ReverbTank::processMono (float* samples, int numSamples) noexcept
{
    auto& bank = combs[0];
    auto& chain = allpasses[0];
    for (int n = 0; n < numSamples; ++n)
    {
        const float d = damping.next();
        const float f = feedback.next();
        const float s = samples[n];
        const float x = s * inputGain;

        float acc = 0.0f;
        for (auto& c : bank)
            acc += c.tick (x, d, f);
        for (auto& a : chain)
            acc = a.tick (acc);

        const float dry = dryGain.next();
        const float w1 = wetGain1.next();
        samples[n] = dry * s + w1 * acc;
    }
}

void ReverbTank::processStereo (float* left, float* right, int numSamples) noexcept
{
    for (int n = 0; n < numSamples; ++n)
    {
        const float d = damping.next();
        const float f = feedback.next();
        const float l = left[n];
        const float r = right[n];
        const float x = (l + r) * inputGain;

        float accL = 0.0f, accR = 0.0f;
        for (auto& c : combs[0])
            accL += c.tick (x, d, f);
        for (auto& c : combs[1])
            accR += c.tick (x, d, f);
        for (auto& a : allpasses[0])
            accL = a.tick (accL);
        for (auto& a : allpasses[1])
            accR = a.tick (accR);

        const float dry = dryGain.next();
        const float w1 = wetGain1.next();
        const float w2 = wetGain2.next();
        left[n] = w1 * accL + w2 * accR + dry * l;
        right[n] = w1 * accR + w2 * accL + dry * r;
    }
}
} // namespace dsp
