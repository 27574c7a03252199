#pragma once

// IR file bytes made in the tests: a hand-written 16-bit WAV and AIFF whose header fields a
// test can spoil at known offsets, and files written by JUCE's own writers.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

namespace irfiles
{

using Bytes = std::vector<uint8_t>;

inline void le(Bytes& b, size_t at, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void be(Bytes& b, size_t at, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * (n - 1 - i)));
}
inline void tag(Bytes& b, size_t at, const char* id)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(id[i]);
}
inline uint32_t le32of(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline int16_t pcm16(float x) { return int16_t(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f)); }

// Layout: RIFF 0, fmt 12 (tag 20, channels 22, rate 24, block 32, bits 34), data 36 (size 40),
// samples from 44.
inline Bytes wav16(const std::vector<float>& interleaved, int channels = 1, uint32_t rate = 48000)
{
    const auto dataBytes = uint32_t(interleaved.size() * 2);
    Bytes b(44 + dataBytes);
    tag(b, 0, "RIFF");
    le(b, 4, 36 + dataBytes, 4);
    tag(b, 8, "WAVE");
    tag(b, 12, "fmt ");
    le(b, 16, 16, 4);
    le(b, 20, 1, 2);
    le(b, 22, uint32_t(channels), 2);
    le(b, 24, rate, 4);
    le(b, 28, rate * uint32_t(channels) * 2, 4);
    le(b, 32, uint32_t(channels) * 2, 2);
    le(b, 34, 16, 2);
    tag(b, 36, "data");
    le(b, 40, dataBytes, 4);
    for (size_t i = 0; i < interleaved.size(); ++i)
        le(b, 44 + 2 * i, uint16_t(pcm16(interleaved[i])), 2);
    return b;
}

// 80-bit extended of a positive rate.
inline void extended(Bytes& b, size_t at, double rate)
{
    int e = 0;
    const double m = std::frexp(rate, &e); // rate = m 2^e, 0.5 <= m < 1
    be(b, at, uint32_t(e - 1 + 16383), 2);
    const auto mantissa = uint64_t(std::ldexp(m, 64));
    be(b, at + 2, uint32_t(mantissa >> 32), 4);
    be(b, at + 6, uint32_t(mantissa), 4);
}

// Layout: FORM 0, COMM 12 (channels 20, frames 22, bits 26, rate 28), SSND 38 (size 42,
// offset 46), samples from 54.
inline Bytes aiff16(const std::vector<float>& interleaved, int channels = 1, double rate = 48000.0)
{
    const auto dataBytes = uint32_t(interleaved.size() * 2);
    Bytes b(54 + dataBytes);
    tag(b, 0, "FORM");
    be(b, 4, 46 + dataBytes, 4);
    tag(b, 8, "AIFF");
    tag(b, 12, "COMM");
    be(b, 16, 18, 4);
    be(b, 20, uint32_t(channels), 2);
    be(b, 22, uint32_t(interleaved.size() / size_t(channels)), 4);
    be(b, 26, 16, 2);
    extended(b, 28, rate);
    tag(b, 38, "SSND");
    be(b, 42, 8 + dataBytes, 4);
    for (size_t i = 0; i < interleaved.size(); ++i)
        be(b, 54 + 2 * i, uint16_t(pcm16(interleaved[i])), 2);
    return b;
}

// An AIFF loop category chunk ("cate": four bytes, then 50-byte tag fields) naming one genre.
inline Bytes loopCategoryChunk()
{
    Bytes c(8 + 4 + 2 * 50, 0);
    tag(c, 0, "cate");
    be(c, 4, uint32_t(c.size() - 8), 4);
    const char* tags[] = { "Rock/Blues", "Guitar" };
    for (int i = 0; i < 2; ++i)
        std::memcpy(c.data() + 12 + 50 * i, tags[i], std::strlen(tags[i]));
    return c;
}

// A file written by JUCE from the channels given.
inline Bytes written(juce::AudioFormat& format, const std::vector<std::vector<float>>& channels, double rate,
                     int bits)
{
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream(block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream, rate, unsigned(channels.size()), bits, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        std::vector<const float*> ptrs;
        for (const auto& c : channels)
            ptrs.push_back(c.data());
        juce::AudioBuffer<float> buffer(const_cast<float**>(ptrs.data()), int(ptrs.size()), int(channels[0].size()));
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    }
    const auto* p = static_cast<const uint8_t*>(block.getData());
    return Bytes(p, p + block.getSize());
}

// A decaying noise burst, the rough shape of a cabinet response.
inline std::vector<float> decay(int n, float level = 0.5f, uint32_t seed = 1)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
        v[size_t(i)] = level * noise * std::exp(-6.0f * float(i) / float(n));
    }
    v[0] = level;
    return v;
}

} // namespace irfiles
