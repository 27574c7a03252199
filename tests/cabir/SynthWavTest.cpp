/*
 * Checks the 24-bit WAV writer at three levels: the exact header bytes, the conversion of single
 * samples, and a synthesised cabinet read back through JUCE. The last test also renders the
 * cabinet a second time and compares a hash of the bytes with a stored value, which ties the whole
 * path from state to file to one result.
 */
#include "SynthFixture.h"
#include "cabir/SynthWav.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace cabir;
using namespace cabir::synth;

namespace
{
// Reads four bytes, lowest first. The casts come before the shifts because a byte promoted to int
// could be shifted into the sign bit.
uint32_t u32 (const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t (b[at]) | uint32_t (b[at + 1]) << 8 | uint32_t (b[at + 2]) << 16 | uint32_t (b[at + 3]) << 24;
}

std::vector<uint8_t> wavOf (std::vector<float> samples)
{
    PairParts parts;
    parts.mixed = std::move (samples);
    std::vector<uint8_t> bytes { 9, 9, 9 }; // cleared first
    writeWav24 (bytes, parts);
    return bytes;
}
} // namespace

TEST (SynthWav, HeaderOfAnEmptyResponse)
{
    const auto b = wavOf ({});
    // The size after RIFF leaves out the first 8 bytes, so a file of 44 bytes states 36.
    const std::vector<uint8_t> expected {
        'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
        0x80, 0xbb, 0, 0, 0x80, 0x32, 0x02, 0, 3, 0, 24, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0,
    };
    EXPECT_EQ (b, expected);
}

TEST (SynthWav, SamplesClampAndOddDataIsPadded)
{
    // Seven samples of 3 bytes make 21, an odd number, which calls for one pad byte.
    const auto b = wavOf ({ 1.0f, 7.5f, -1.0f, -3.0f, 0.5f, std::nanf ("") , -0.25f });
    ASSERT_EQ (b.size(), 44u + 21u + 1u);
    // The data size leaves the pad byte out, while the RIFF size includes it: 66 - 8 = 58.
    EXPECT_EQ (u32 (b, 40), 21u);
    EXPECT_EQ (u32 (b, 4), b.size() - 8);
    EXPECT_EQ (b.back(), 0);
    const std::vector<uint8_t> samples (b.begin() + 44, b.end() - 1);
    // The scale is 8388608, so 0.5 gives 4194304 and -0.25 gives -2097152. The largest value is
    // 8388607, which is why 1.0 is clamped while -1.0 fits exactly. NaN becomes 0.
    const std::vector<uint8_t> expected {
        0xff, 0xff, 0x7f, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0, 0, 0, 0x00, 0x00, 0xe0,
    };
    EXPECT_EQ (samples, expected);

    EXPECT_EQ (wavOf ({ 0.1f, 0.2f }).size(), 44u + 6u); // even data: no pad
}

TEST (SynthWav, SynthesisedCabinetReadsBackAsThe48kMonoFile)
{
    State s;
    s.cabinet = "4x12-test";
    s.micA = { true, "sm57", 0.3, 0, 0.03, 0 };
    s.micB = { true, "ribbon", -0.4, 0.2, 0.15, 0 };
    s.blend = 0.35;
    s.room = "small";
    PairParts parts;
    PairRenderer renderer;
    ASSERT_TRUE (renderer.renderPair (parts, cabir::testing::fixtureSections(), s, buildPair (s), 16384, 48000));
    // The response is 0.2 s long at 48 kHz, shorter than the length of 16384 passed in.
    ASSERT_EQ (parts.mixed.size(), 9600u);

    std::vector<uint8_t> bytes;
    writeWav24 (bytes, parts);

    juce::WavAudioFormat wav;
    // The stream does not copy the bytes, so the vector must outlive the reader. The reader owns
    // the stream, and the final true deletes it if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (bytes.data(), bytes.size(), false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    ASSERT_EQ (reader->lengthInSamples, 9600);
    juce::AudioBuffer<float> back (1, 9600);
    ASSERT_TRUE (reader->read (&back, 0, 9600, 0, true, false));
    // Rounding to 24 bits is off by at most half a step; 0.51 leaves a little room for float
    // arithmetic.
    for (int i = 0; i < 9600; ++i)
        ASSERT_NEAR (back.getSample (0, i), parts.mixed[size_t (i)], 1.0 / 8388608 * 0.51) << i;

    // The same cabinet, microphones and rate give the same bytes in a new renderer.
    PairParts again;
    // A new renderer has empty caches, so the synthesis really runs again.
    PairRenderer other;
    ASSERT_TRUE (other.renderPair (again, cabir::testing::fixtureSections(), s, buildPair (s), 16384, 48000));
    std::vector<uint8_t> bytesAgain;
    writeWav24 (bytesAgain, again);
    EXPECT_EQ (bytesAgain, bytes);

    // ... and the same bytes on every run: a saved state's synthesised cabinet must not drift.
    // (An intended change of the cabinet model changes this value.)
    uint64_t h = 0xcbf29ce484222325ull;
    // Unsigned arithmetic wraps modulo 2^64 on any platform. The multiplication after each byte
    // makes the order of the bytes count as well.
    for (uint8_t c : bytes)
        h = (h ^ c) * 0x100000001b3ull;
    EXPECT_EQ (h, 0xdb133b668f58e12full) << std::hex << h;
}
