/*
 * Checks how WAV and AIFF bytes become mono IR samples and which files are turned away. Valid
 * files are built by hand or by JUCE's writers, and broken ones are made by changing a few header
 * bytes of a valid file. Acceptance is tested through the decoder and the reader factory, which
 * must agree. Refusals are also sent to a stage that already plays an IR, which must go on playing
 * it unchanged. The last test covers category chunks that need special care before a framework
 * reader sees them.
 */
#include "IrFiles.h"
#include "cabir/CabIrStage.h"
#include "cabir/IrFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace cabir;
using namespace irfiles;

namespace
{
juce::Result load(const Bytes& b, DecodedIr& out) { return decodeIr(b.data(), b.size(), out); }

// Values are multiples of 1/128 between -100/128 and 99/128. They never clip, and float and 24-bit
// files can hold them exactly.
std::vector<float> ramp(int n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = float((i % 200) - 100) / 128.0f;
    return v;
}
} // namespace

TEST(IrFile, ReadsTheFirstChannelOfEveryAcceptedEncoding)
{
    // The right channel is unlike the left, so a decoder that mixed the channels or picked the
    // wrong one would fail.
    const auto left = ramp(300), right = decay(300, 0.9f);
    std::vector<float> interleaved;
    for (size_t i = 0; i < left.size(); ++i)
        interleaved.insert(interleaved.end(), { left[i], right[i] });
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const std::vector<std::vector<float>> stereo { left, right }, quad { left, right, right, right };

    struct Case
    {
        const char* name;
        Bytes bytes;
        double rate;
        float tolerance;
    };
    // Layouts the readers decode although a strict header walk would call them wrong.
    Bytes oddBlockSize = wav16(interleaved, 2, 44100);
    // Two channels of 16 bits make a block of 4 bytes, but the header now says 6. The decoder must
    // still step through the samples correctly.
    le(oddBlockSize, 32, 6, 2);
    Bytes ambisonic = written(wav, quad, 48000.0, 24);
    // Walks the chunks from the first one after the RIFF header. Each step is the 8-byte chunk
    // header plus the length rounded up to an even number, as RIFF pads odd chunks.
    for (size_t at = 12; at + 8 < ambisonic.size(); at += 8 + (le32of(ambisonic, at + 4) + 1) / 2 * 2)
        if (std::memcmp(ambisonic.data() + at, "fmt ", 4) == 0)
        {
            static const uint8_t guid[16] = { 0x01, 0x00, 0x00, 0x00, 0x21, 0x07, 0xd3, 0x11,
                                              0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
            // The subformat identifier begins 24 bytes into the body of an extensible format
            // chunk, after the 8-byte chunk header. Only the identifier changes; the samples stay
            // as written.
            std::memcpy(ambisonic.data() + at + 8 + 24, guid, 16);
        }
    Bytes category = aiff16(interleaved, 2, 96000.0); // loop category metadata before the samples
    const Bytes categoryChunk = loopCategoryChunk();
    // Offset 38 is the end of the common chunk: 12 + 8 + 18. The category chunk therefore lands
    // between it and the sound chunk.
    category.insert(category.begin() + 38, categoryChunk.begin(), categoryChunk.end());
    // The form's size must grow with the insertion, or it would no longer match the file.
    be(category, 4, uint32_t(category.size() - 8), 4);

    // Tolerances follow the encoding: about one step for 16-bit files, a little over 1/128 for
    // 8-bit, and zero for float, which must come back exactly.
    const Case cases[] = {
        { "our 16-bit WAV", wav16(interleaved, 2, 44100), 44100.0, 1.0f / 32767.0f },
        { "16-bit WAV with an odd block size", oddBlockSize, 44100.0, 1.0f / 32767.0f },
        { "ambisonic extensible WAV", ambisonic, 48000.0, 1e-6f },
        { "AIFF with a loop category chunk", category, 96000.0, 1.0f / 32767.0f },
        { "our 16-bit AIFF", aiff16(interleaved, 2, 96000.0), 96000.0, 1.0f / 32767.0f },
        { "JUCE 24-bit WAV", written(wav, stereo, 48000.0, 24), 48000.0, 1e-6f },
        { "JUCE float WAV", written(wav, stereo, 88200.0, 32), 88200.0, 0.0f },
        { "JUCE extensible WAV", written(wav, quad, 48000.0, 24), 48000.0, 1e-6f },
        { "JUCE 8-bit WAV", written(wav, stereo, 8000.0, 8), 8000.0, 1.0f / 100.0f },
        { "JUCE 24-bit AIFF", written(aiff, stereo, 768000.0, 24), 768000.0, 1e-6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        DecodedIr ir;
        const auto r = load(c.bytes, ir);
        ASSERT_TRUE(r.wasOk()) << r.getErrorMessage();
        EXPECT_EQ(ir.sampleRate, c.rate);
        ASSERT_EQ(ir.samples.size(), left.size());
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_NEAR(ir.samples[i], left[i], c.tolerance) << "at " << i;
    }
}

TEST(IrFile, LengthAndRateLimits)
{
    struct Case
    {
        int frames;
        uint32_t rate;
        bool accepted;
    };
    // At 48 kHz, 240000 frames last exactly 5 seconds, the longest IR accepted. The other rows
    // test both ends of the rate range, with one hertz beyond each.
    const Case cases[] = {
        { 240000, 48000, true }, { 240001, 48000, false }, { 16, 8000, true },
        { 16, 7999, false },     { 16, 768000, true },     { 16, 768001, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.frames << " frames at " << c.rate << " Hz");
        const Bytes b = wav16(std::vector<float>(size_t(c.frames), 0.25f), 1, c.rate);
        DecodedIr ir;
        EXPECT_EQ(load(b, ir).wasOk(), c.accepted);
        // The reader factory has to apply the same limits as the decoder, otherwise a file could
        // pass one entrance and fail at the other.
        EXPECT_EQ(openIrReader(b.data(), b.size()) != nullptr, c.accepted);
    }
}

// Every refusal names its reason, and a stage that was playing an IR keeps playing it.
TEST(IrFile, RefusesBrokenFilesAndTheStageKeepsItsIr)
{
    const auto samples = decay(400);
    const Bytes w = wav16(samples), a = aiff16(samples);
    // Takes the bytes by value, so each case spoils its own copy and the valid files stay usable
    // for the next.
    const auto spoilt = [](Bytes b, const std::function<void(Bytes&)>& f) {
        f(b);
        return b;
    };
    const auto cut = [](Bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    Bytes listChunk = w; // a chunk whose length runs far past the end
    // The length is 0xfffffff0, so adding it to an offset in 32 bits would wrap round to a small
    // number and look valid. The chunk goes in at 36, between the format and data chunks.
    listChunk.insert(listChunk.begin() + 36, { 'L', 'I', 'S', 'T', 0xf0, 0xff, 0xff, 0xff });
    // The outer size is corrected so that the chunk length is the only thing wrong.
    le(listChunk, 4, uint32_t(listChunk.size() - 8), 4);
    Bytes dataFirst = w; // data before fmt
    // Moves the 24 bytes of the format chunk behind the data chunk. The total stays the same, so
    // the outer size still holds.
    std::rotate(dataFirst.begin() + 12, dataFirst.begin() + 36, dataFirst.end());

    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    const Case cases[] = {
        { "empty", {}, "empty" },
        { "ten bytes", cut(w, 10), "too short" },
        { "other container", spoilt(w, [](Bytes& b) { tag(b, 0, "RIFX"); }), "not a WAV or AIFF" },
        { "RIFF but not WAVE", spoilt(w, [](Bytes& b) { tag(b, 8, "AVI "); }), "not a WAV" },
        { "cut inside the samples", cut(w, w.size() - 101), "truncated" },
        { "cut inside the header", cut(w, 30), "truncated" },
        { "RIFF size past the end", spoilt(w, [](Bytes& b) { le(b, 4, 0x7fffffff, 4); }), "truncated" },
        { "chunk length past the end", listChunk, "truncated" },
        { "bytes left after the chunks", spoilt(w, [](Bytes& b) {
              // Three bytes are too few for a chunk header, which takes eight.
              b.insert(b.end(), { 'f', 'm', 't' });
              // Without this the extra bytes would lie outside the declared RIFF size, and the
              // case would test something else.
              le(b, 4, uint32_t(b.size() - 8), 4);
          }),
          "chunk header runs past the end" },
        { "ADPCM", spoilt(w, [](Bytes& b) { le(b, 20, 2, 2); }), "unsupported WAV encoding" },
        { "64-bit float", spoilt(w, [](Bytes& b) { le(b, 20, 3, 2); le(b, 34, 64, 2); le(b, 32, 8, 2); }),
          "unsupported WAV encoding" },
        { "12-bit PCM", spoilt(w, [](Bytes& b) { le(b, 34, 12, 2); }), "unsupported WAV encoding" },
        { "no channels", spoilt(w, [](Bytes& b) { le(b, 22, 0, 2); }), "channel count" },
        { "short format chunk", spoilt(w, [](Bytes& b) { le(b, 16, 14, 4); }), "short format chunk" },
        { "rate 0", spoilt(w, [](Bytes& b) { le(b, 24, 0, 4); }), "outside 8000..768000" },
        { "rate 4 GHz", spoilt(w, [](Bytes& b) { le(b, 24, 0xffffffff, 4); }), "outside 8000..768000" },
        { "no samples", spoilt(cut(w, 44), [](Bytes& b) { le(b, 4, 36, 4); le(b, 40, 0, 4); }), "no samples" },
        { "no data chunk", spoilt(cut(w, 36), [](Bytes& b) { le(b, 4, 28, 4); }), "no sample data" },
        { "data before fmt", dataFirst, "misplaced" },
        { "AIFF cut inside the samples", cut(a, a.size() - 3), "truncated" },
        { "AIFF frames beyond the data", spoilt(a, [](Bytes& b) { be(b, 22, 401, 4); }), "fewer samples" },
        { "AIFF compressed", spoilt(a, [](Bytes& b) {
              tag(b, 8, "AIFC");
              // The common chunk grows from 18 to 22 bytes to hold the four-letter compression
              // type inserted at its end.
              be(b, 16, 22, 4);
              b.insert(b.begin() + 38, { 'i', 'm', 'a', '4' });
              // Updated after the insertion, because the size is taken from the finished bytes.
              be(b, 4, uint32_t(b.size() - 8), 4);
          }),
          "unsupported AIFF compression" },
        { "AIFF 20-bit", spoilt(a, [](Bytes& b) { be(b, 26, 20, 2); }), "unsupported AIFF sample size" },
        { "AIFF rate not a number", spoilt(a, [](Bytes& b) { be(b, 28, 0x7fff, 2); }), "unreadable sample rate" },
        { "AIFF negative rate", spoilt(a, [](Bytes& b) { b[28] |= 0x80; }), "unreadable sample rate" },
        { "AIFF rate 7 kHz", spoilt(a, [](Bytes& b) { extended(b, 28, 7000.0); }), "outside 8000..768000" },
        { "AIFF sound offset past its chunk", spoilt(a, [](Bytes& b) { be(b, 46, 0x10000, 4); }), "offset" },
        { "AIFF without common chunk", spoilt(a, [](Bytes& b) { tag(b, 12, "COMX"); }), "no common chunk" },
        { "AIFF too long", aiff16(std::vector<float>(40001, 0.1f), 1, 8000.0), "longer than 5 seconds" },
    };

    CabIrStage stage;
    {
        // The load mutex is held around prepare only. The inner scope releases it before the stage
        // is asked to load.
        const std::lock_guard<std::mutex> lock(stage.getLoadMutex());
        ASSERT_TRUE(stage.prepare(48000.0, 256, 1));
    }
    ASSERT_TRUE(stage.loadFromMemory(w.data(), w.size()).wasOk());
    // This snapshot is compared after each refusal, so damage done by one broken file shows up
    // under that file's name.
    const auto playing = stage.getPlayedIr();
    ASSERT_GT(playing.size(), 100u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DecodedIr ir;
        const auto r = load(c.bytes, ir);
        ASSERT_TRUE(r.failed());
        EXPECT_TRUE(r.getErrorMessage().contains(c.reason)) << r.getErrorMessage();
        // A refused file must leave no samples behind, so a caller cannot pick up a half-decoded
        // IR.
        EXPECT_TRUE(ir.samples.empty());
        EXPECT_EQ(openIrReader(c.bytes.data(), c.bytes.size()), nullptr);
        EXPECT_TRUE(stage.loadFromMemory(c.bytes.data(), c.bytes.size()).failed());
        EXPECT_EQ(stage.getPlayedIr(), playing);
    }
}

// Inputs the fuzzer found that the framework's readers mishandle never reach them as they are:
// a loop category chunk whose tags run to its very end (the reader looks past it).
TEST(IrFile, KeepsWhatTheFrameworkReadersMishandleFromThem)
{
    const juce::File seed(juce::String(QV_TEST_DATA_DIR) + "/fuzz/irfile/aiff-category-chunk");
    juce::MemoryBlock bytes;
    ASSERT_TRUE(seed.loadFileAsData(bytes));
    cabir::DecodedIr decoded;
    const auto result = cabir::decodeIr(bytes.getData(), bytes.getSize(), decoded);
    // The stored input may be accepted or refused. What matters is that the result and the samples
    // agree: samples are present exactly when decoding succeeded.
    EXPECT_EQ(result.wasOk(), ! decoded.samples.empty()) << result.getErrorMessage();

    const auto samples = decay(400);
    Bytes tight = aiff16(samples);
    // One tag field and one byte more: the reader's step to the next field lands on that byte
    // and reads the three bytes there.
    Bytes chunk(8 + 4 + 51 + 1, 0);
    tag(chunk, 0, "cate");
    // The declared length, 55, is odd. The array has 8 + 55 + 1 = 64 bytes, the last being the pad
    // byte that AIFF requires.
    be(chunk, 4, 4 + 51, 4);
    // The tag text starts after the 8-byte chunk header and four further bytes.
    std::memcpy(chunk.data() + 12, "Guitar", 6);
    tight.insert(tight.begin() + 38, chunk.begin(), chunk.end());
    be(tight, 4, uint32_t(tight.size() - 8), 4);
    // The reader sees a copy in which the chunk is renamed: its copy of the bytes must not be
    // the caller's, which stay as they were.
    const Bytes before = tight;
    DecodedIr ir;
    ASSERT_TRUE(decodeIr(tight.data(), tight.size(), ir).wasOk());
    // The input pointer refers to the caller's own buffer, so a rename done in place would show up
    // here.
    EXPECT_EQ(tight, before);
    ASSERT_EQ(ir.samples.size(), samples.size());
    // Sample 1 comes from the noise, so a match within one 16-bit step shows that reading began at
    // the right place behind the inserted chunk.
    EXPECT_NEAR(ir.samples[1], samples[1], 1.0f / 32767.0f);
}
